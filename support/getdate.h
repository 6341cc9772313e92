// The free-form date parser: "2004-01-15 10:30 +0530", "3 days ago", "@1073779200.5" and the like.
#ifndef SUPPORT_GETDATE_H
#define SUPPORT_GETDATE_H

#include <ctime>

// Parses text into *result (seconds and nanoseconds since the epoch). What the text leaves
// unsaid is taken from *now, or from the current time when now is null, in the local time
// zone or in that of a leading TZ="..." setting. Returns false and leaves *result alone
// when the text is not understood or names a time that cannot be represented.
bool get_date(struct timespec *result, char const *text, struct timespec const *now);

#endif
