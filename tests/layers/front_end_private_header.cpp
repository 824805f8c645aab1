// Built only by the test beside it, which expects it to fail: a front end sees the published
// headers of what it links and its own folder, never a library's private header.
#include PRIVATE_HEADER  // NOLINT: the header named by the test
