/*
** The program's arguments as UTF-8. Windows keeps the command line in
** UTF-16 and hands main only a lossy narrow copy, so the wide line is read
** and converted there; POSIX arguments are bytes and are copied unchanged.
*/
#ifndef TAVIX_HOST_PROGRAM_ARGS_H
#define TAVIX_HOST_PROGRAM_ARGS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A new null-terminated vector of new texts with its length in *count, or
** null when memory runs out or an argument cannot be converted. main's own
** argc and argv are the POSIX source. */
char **host_program_arguments(int argc, char **argv, int *count);

/* Frees such a vector. */
void host_free_arguments(char **args);

#ifdef __cplusplus
}
#endif

#endif
