#pragma once
// The download tests' loopback HTTPS server, shared rather than copied.
#include "services/download/test_support/tls_server.h"
