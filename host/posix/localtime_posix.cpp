/*
 * Formats the current local time by a strftime format, in the C locale where one can be made and
 * otherwise in the program's own.
 */
#include "host/localtime.h"

#include <locale.h>
#include <time.h>

bool host_local_time_text(const char *format, char *buffer, size_t size)
{
    if (size == 0)
        return false;
    buffer[0] = '\0';
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return false;
    // Made once and kept: the C locale never changes.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    size_t n = c_locale != (locale_t)0 ? strftime_l(buffer, size, format, &local, c_locale)
                                        : strftime(buffer, size, format, &local);
    // A result of 0 covers text that did not fit, after which the buffer's contents are undefined,
    // so it is emptied again.
    if (n == 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}
