#include "host/localtime.h"

#include <time.h>

bool host_local_time_text(const char *format, char *buffer, size_t size)
{
    if (size == 0)
        return false;
    buffer[0] = '\0';
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_s(&local, &now) != 0)
        return false;
    // The C runtime starts in the C locale and the program never changes
    // its time category, so strftime writes the C names.
    if (strftime(buffer, size, format, &local) == 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}
