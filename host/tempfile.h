/*
** A new, empty, uniquely named file in the folder for temporary files.
*/
#ifndef TAVIX_HOST_TEMPFILE_H
#define TAVIX_HOST_TEMPFILE_H

#include <string>

/* Creates the file, its name beginning with prefix, and stores its UTF-8
** path; false when no file could be made. The caller removes it. */
bool host_create_temp_file(const char *prefix, std::string &path);

#endif
