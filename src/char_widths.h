// The columns a character takes on a terminal, for a build without utf8proc (Windows).
#pragma once

/// 0 (controls, combining marks, invisible characters), 1, or 2 (East Asian wide ones), as
/// utf8proc_charwidth gives them.
int TerminalColumns(char32_t c);
