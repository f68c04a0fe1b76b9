#!/usr/bin/env bash
# Renders a manual page with every groff warning on and fails on any: check_man.sh PAGE
# [GROFF_OPTIONS...]. The Russian page is in UTF-8, rendered as man renders it there.
set -euo pipefail
page=$1
shift
warnings=$(groff -man -ww -z "$@" "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
