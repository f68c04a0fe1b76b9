/* Parses an iCalendar file with libical and checks what RFC 5545 asks of it: no parse
 * error (libical's X-LIC-ERROR) anywhere, libical's restriction check met, VERSION and
 * PRODID once, and in every event UID, DTSTAMP and DTSTART once, DTSTART a valid DATE,
 * and an end after it (DTEND or DURATION, not both). Prints the number of events.
 * Usage: ical_check FILE */
#include <libical/ical.h>
#include <stdio.h>
#include <stdlib.h>

static char* ReadAll(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  rewind(file);
  char* text = malloc((size_t)size + 1);
  if (text && fread(text, 1, (size_t)size, file) != (size_t)size) {
    free(text);
    text = NULL;
  }
  if (text) text[size] = '\0';
  fclose(file);
  return text;
}

static int Once(icalcomponent* component, icalproperty_kind kind) {
  return icalcomponent_count_properties(component, kind) == 1;
}

/* The first thing wrong with an event, or NULL. */
static const char* EventFault(icalcomponent* event) {
  if (!Once(event, ICAL_UID_PROPERTY)) return "UID";
  if (!Once(event, ICAL_DTSTAMP_PROPERTY)) return "DTSTAMP";
  if (!Once(event, ICAL_DTSTART_PROPERTY)) return "DTSTART";
  const int ends = icalcomponent_count_properties(event, ICAL_DTEND_PROPERTY) +
                   icalcomponent_count_properties(event, ICAL_DURATION_PROPERTY);
  if (ends != 1) return "DTEND or DURATION";
  /* libical's own validity check stops at the year 3000; a DATE goes to 9999. */
  const struct icaltimetype start = icalcomponent_get_dtstart(event);
  if (icaltime_is_null_time(start) || !start.is_date || start.year < 1 || start.year > 9999 ||
      start.month < 1 || start.month > 12 || start.day < 1 ||
      start.day > icaltime_days_in_month(start.month, start.year)) {
    return "DTSTART is no DATE";
  }
  const struct icaltimetype end = icalcomponent_get_dtend(event);
  if (icaltime_is_null_time(end) || icaltime_compare(end, start) <= 0) return "end";
  return NULL;
}

static int ParseErrors(icalcomponent* component) {
  int errors = icalcomponent_count_properties(component, ICAL_XLICERROR_PROPERTY);
  for (icalcomponent* inner = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
       inner; inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
    errors += ParseErrors(inner);
  }
  return errors;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char* text = ReadAll(argv[1]);
  if (!text) return 2;
  icalcomponent* calendar = icalparser_parse_string(text);
  free(text);
  if (!calendar || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT ||
      !Once(calendar, ICAL_VERSION_PROPERTY) || !Once(calendar, ICAL_PRODID_PROPERTY)) {
    fprintf(stderr, "%s: not a calendar with VERSION and PRODID\n", argv[1]);
    return 1;
  }
  const int errors = ParseErrors(calendar);
  if (errors > 0 || !icalrestriction_check(calendar)) {
    fprintf(stderr, "%s: %d parse errors, or the restriction check failed\n", argv[1], errors);
    return 1;
  }
  int events = 0;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
       event; event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    const char* fault = EventFault(event);
    if (fault) {
      fprintf(stderr, "%s: event %d: %s\n", argv[1], events + 1, fault);
      return 1;
    }
    ++events;
  }
  printf("%d\n", events);
  icalcomponent_free(calendar);
  return 0;
}
