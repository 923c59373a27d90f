// The download tests' loopback HTTPS server, built into this folder's tests too.
#include "../../../services/download/test_support/tls_server.cpp"
