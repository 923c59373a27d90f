/*
 * Serves HTTPS on the loopback address from a thread of its own, with a self-signed certificate
 * made anew for each server and kept as PEM in cert_pem_. The constructor finishes the certificate
 * and the context before it starts the thread. run() then takes one connection at a time, and
 * serve() does the handshake, reads the request head, hands the request target to the handler and
 * writes back its answer as it stands. The destructor joins the thread before it frees the
 * context, which serve() uses.
 */
#include "test_support/tls_test_server.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quelvor::platform::testing {
namespace {

// Counted from the start of run() and checked only between connections.
constexpr auto k_lifetime = std::chrono::seconds(30);

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the text is copied before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Whether both halves of the certificate's ECDSA signature take their full 32
// bytes. wine's certificate check refuses a valid signature whose r or s is
// shorter (a leading zero byte, about one signature in 128), so the server
// signs again until neither is.
bool full_length_signature(const X509* cert) {
    const ASN1_BIT_STRING* sig = nullptr;
    X509_get0_signature(&sig, nullptr, cert);
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy.
    const unsigned char* p = sig->data;
    ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, sig->length);
    if (!es) return false;
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(es, &r, &s);
    const bool full = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
    ECDSA_SIG_free(es);
    return full;
}

}  // namespace

TlsTestServer::TlsTestServer(std::function<std::string(const std::string&)> handler, int max_connections)
    : handler_(std::move(handler)), max_connections_(max_connections) {
    if (!listener_.ok()) throw std::runtime_error("listen on loopback");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("key generation");
    // X.509 counts versions from zero: 2 is version 3, the one with extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    for (int tries = 0; tries < 64; ++tries)
        if (X509_sign(cert, key, EVP_sha256()) > 0 && full_length_signature(cert)) break;
    cert_pem_ = pem_of(cert);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to both.
    X509_free(cert);
    EVP_PKEY_free(key);
    ctx_ = ctx;

    thread_ = std::thread([this] { run(); });
}

TlsTestServer::~TlsTestServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port()) + path;
}

void TlsTestServer::run() {
    auto deadline = std::chrono::steady_clock::now() + k_lifetime;
    while (!stop_ && connections_ < max_connections_ && std::chrono::steady_clock::now() < deadline) {
        const SocketHandle socket = listener_.accept(50, 5);
        if (socket == k_no_socket) continue;
        // Counted before the handshake, so a client that refuses the certificate uses up one of
        // max_connections_ too.
        ++connections_;
        serve(socket);
        close_socket(socket);
    }
}

void TlsTestServer::serve(SocketHandle socket) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    // (on Windows OpenSSL takes the SOCKET through the same int)
    SSL_set_fd(ssl, static_cast<int>(socket));
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        // Stops at the blank line that ends the head; a body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // For "GET /a?b HTTP/1.1", a is 3 and b is 8, so the handler gets the 4 characters "/a?b".
        // Without a space a + 1 wraps to 0, and the check of a below rejects the request.
        std::size_t a = request.find(' '), b = request.find(' ', a + 1);
        if (a != std::string::npos && b != std::string::npos) {
            std::string response = handler_(request.substr(a + 1, b - a - 1));
            std::size_t sent = 0;
            while (sent < response.size()) {
                int n = SSL_write(ssl, response.data() + sent, static_cast<int>(std::min<std::size_t>(response.size() - sent, 16384)));
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            // Sends the TLS close notice, by which a client tells a finished answer without
            // Content-Length from one cut off.
            SSL_shutdown(ssl);
        }
    }
    // OpenSSL's error queue belongs to the thread, which goes on to serve the next connection.
    ERR_clear_error();
    SSL_free(ssl);
}

// With `length` false, only the end of the connection marks where the body ends.
std::string http_response(int status, const std::string& body, bool length) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
    if (length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

}  // namespace quelvor::platform::testing
