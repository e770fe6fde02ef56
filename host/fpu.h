/*
** The host layer's floating-point environment calls. Control and status
** words use one abstract bit format on every host (the one the Windows C
** run time defines), so that callers and stored masks mean the same thing
** everywhere. They act on the calling thread's environment only.
*/
#ifndef TAVIX_HOST_FPU_H
#define TAVIX_HOST_FPU_H

#ifdef __cplusplus
extern "C" {
#endif

/* Status word: the sticky exception flags. */
enum {
    HOST_SW_INEXACT = 0x01,
    HOST_SW_UNDERFLOW = 0x02,
    HOST_SW_OVERFLOW = 0x04,
    HOST_SW_ZERODIVIDE = 0x08,
    HOST_SW_INVALID = 0x10,
    HOST_SW_DENORMAL = 0x00080000
};

/* Control word: a set exception bit means the exception is masked (no trap). */
enum {
    HOST_EM_INEXACT = 0x01,
    HOST_EM_UNDERFLOW = 0x02,
    HOST_EM_OVERFLOW = 0x04,
    HOST_EM_ZERODIVIDE = 0x08,
    HOST_EM_INVALID = 0x10,
    HOST_EM_DENORMAL = 0x00080000,
    HOST_MCW_EM = 0x0008001F,
    HOST_MCW_RC = 0x00000300, /* rounding: 0 near, 0x100 down, 0x200 up, 0x300 toward zero */
    HOST_MCW_DN = 0x03000000  /* denormal handling: 0 keep, 0x01000000 flush */
};

/* Classes of a double, as the Windows C run time numbers them. */
enum {
    HOST_FPCLASS_SNAN = 0x0001,
    HOST_FPCLASS_QNAN = 0x0002,
    HOST_FPCLASS_NINF = 0x0004,
    HOST_FPCLASS_NN = 0x0008,
    HOST_FPCLASS_ND = 0x0010,
    HOST_FPCLASS_NZ = 0x0020,
    HOST_FPCLASS_PZ = 0x0040,
    HOST_FPCLASS_PD = 0x0080,
    HOST_FPCLASS_PN = 0x0100,
    HOST_FPCLASS_PINF = 0x0200
};

/* The pending exception flags. */
unsigned int host_fp_status(void);

/* Clears the pending exception flags; returns them as they were before. */
unsigned int host_fp_clear(void);

/* The whole control word. */
unsigned int host_fp_get_control(void);

/* Replaces the control-word bits selected by mask with those of value and
** returns the control word now in force. Bits the host cannot represent
** read back as their default. */
unsigned int host_fp_set_control(unsigned int value, unsigned int mask);

/* The class of *x (a pointer, because on x87 loading a signalling NaN into
** a register quiets it, and the class must describe the stored bits). */
int host_fp_class(const double *x);

#ifdef __cplusplus
}
#endif

#endif
