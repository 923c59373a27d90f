#pragma once
// The download tests' loopback HTTPS server (the platform's test support).
#include "test_support/tls_test_server.h"

namespace quelvor::testing {
using platform::testing::http_response;
using platform::testing::TlsTestServer;
}  // namespace quelvor::testing
