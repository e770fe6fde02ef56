/*
** The system's ANSI code page, as far as text escaping needs it.
*/
#ifndef TAVIX_HOST_CODEPAGE_H
#define TAVIX_HOST_CODEPAGE_H

/* Whether the byte begins a double-byte character in the ANSI code page.
   Never on POSIX, whose narrow text is UTF-8. */
bool host_is_dbcs_lead_byte(int byte);

#endif
