/*
** The exception classes that frontcore's error procedures throw. Each carries
** only its fixed text; the message itself travels by other means.
*/
#ifndef TAVIX_CORE_EXCEPTIONS_H
#define TAVIX_CORE_EXCEPTIONS_H

#include <stdexcept>

#include "core/frontcore_api.h"

namespace orvandel::tavix {

/* Copying is defined in frontcore as well, so that it is exported with the
   rest: a front end that catches and copies output_error binds these by
   name, and inline copies in the header would leave them out of the
   library. */
#define TVX_DECLARE_ERROR(cls)                                   \
    class FRONTCORE_API cls : public std::runtime_error {        \
    public:                                                      \
        cls();                                                   \
        cls(const cls &) noexcept;                               \
        cls &operator=(const cls &) noexcept;                    \
        ~cls() override;                                         \
    }

TVX_DECLARE_ERROR(parse_error);
TVX_DECLARE_ERROR(eof_error);
TVX_DECLARE_ERROR(print_error);
TVX_DECLARE_ERROR(plot_error);
TVX_DECLARE_ERROR(help_error);
TVX_DECLARE_ERROR(output_error);

#undef TVX_DECLARE_ERROR

} // namespace orvandel::tavix

#endif
