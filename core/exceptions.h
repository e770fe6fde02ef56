/*
** The exception classes that frontcore's error procedures throw. Each carries
** only its fixed text; the message itself travels by other means.
*/
#ifndef TAVIX_CORE_EXCEPTIONS_H
#define TAVIX_CORE_EXCEPTIONS_H

#include <stdexcept>

#include "core/frontcore_api.h"

namespace orvandel::tavix {

#define TVX_DECLARE_ERROR(cls)                                   \
    class FRONTCORE_API cls : public std::runtime_error {        \
    public:                                                      \
        cls();                                                   \
        cls(const cls &) = default;                              \
        cls &operator=(const cls &) = default;                   \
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
