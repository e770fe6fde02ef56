#include "core/exceptions.h"

namespace orvandel::tavix {

/* The destructors are defined here so that each class's virtual table and
   type information live in frontcore, and a throw in one module is caught
   by type in another; the copying members so that frontcore exports them. */
#define TVX_DEFINE_ERROR(cls, text)                              \
    cls::cls() : std::runtime_error(text) {}                     \
    cls::cls(const cls &) noexcept = default;                    \
    cls &cls::operator=(const cls &) noexcept = default;         \
    cls::~cls() = default;

TVX_DEFINE_ERROR(parse_error, "parse error")
TVX_DEFINE_ERROR(eof_error, "eof error")
TVX_DEFINE_ERROR(print_error, "print error")
TVX_DEFINE_ERROR(plot_error, "plot error")
TVX_DEFINE_ERROR(help_error, "help error")
TVX_DEFINE_ERROR(output_error, "output error")

#undef TVX_DEFINE_ERROR

} // namespace orvandel::tavix
