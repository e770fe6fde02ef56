# The 32-bit variant built on an x86-64 Linux host with -m32. Its programs
# run under qemu-i386, so the tests pass whether or not the host kernel runs
# 32-bit binaries itself. Doubles are computed in SSE registers, as the
# 32-bit Windows target computes them: the x87 unit rounds twice and
# quietens a signalling NaN that passes through it (docs/word-size.md).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
set(TAVIX_WORD32 ON CACHE BOOL "" FORCE)
