// Whether this test program is built under the address sanitizer, whose allocator reserves
// terabytes of address space and keeps what is freed in its own quarantine: a process of that
// build can neither run under an address-space limit nor give freed memory back to the system.
#pragma once

namespace qdb::test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace qdb::test_support
