/*
 * Serves scripted replies over TLS and records how each handshake went. One accept is pending at a
 * time; each accepted socket gets a TLS stream, and after a good handshake its certificate and
 * group are recorded and the stream moves into a session that answers from the shared script. The
 * records are kept under a mutex, and the accessors return copies, so a test can read them while
 * connections are still arriving.
 */
#include "support/tls_broker.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <mutex>

#include "support/broker_session.h"

namespace tovi::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using tlsStream = ssl::stream<tcp::socket>;

// Returns "" when the client presented no certificate. SSL_get1_peer_certificate hands over a
// reference, so it is freed here along with the BIO.
std::string peerPEM(SSL* s) {
  X509* c = SSL_get1_peer_certificate(s);
  if (!c) return {};
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, c);
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(b);
  X509_free(c);
  return out;
}

ssl::context makeContext(const tlsBrokerOptions& o) {
  ssl::context ctx(ssl::context::tls_server);
  // The same version is set as minimum and maximum, so a client that cannot speak exactly this one
  // fails its handshake.
  const int version = o.tls12Only ? TLS1_2_VERSION : TLS1_3_VERSION;
  SSL_CTX_set_min_proto_version(ctx.native_handle(), version);
  SSL_CTX_set_max_proto_version(ctx.native_handle(), version);
  if (!o.groups.empty()) SSL_CTX_set1_groups_list(ctx.native_handle(), o.groups.c_str());
  ctx.use_certificate_chain(asio::buffer(o.server.certPEM));
  ctx.use_private_key(asio::buffer(o.server.keyPEM), ssl::context::pem);
  if (!o.clientCA.empty()) {
    ctx.add_certificate_authority(asio::buffer(o.clientCA));
    // With verify_peer alone a client may send no certificate, but one that does not verify still
    // fails the handshake; the second flag also refuses a missing one.
    ctx.set_verify_mode(o.clientCertOptional ? ssl::verify_peer : ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    // A client that resumes its session on a new connection (as a library
    // does when it repeats a request) is refused without one.
    static constexpr unsigned char kSessionContext[] = "tovi test broker";
    // The length leaves out the literal's closing zero byte.
    SSL_CTX_set_session_id_context(ctx.native_handle(), kSessionContext, sizeof kSessionContext - 1);
  }
  return ctx;
}

}  // namespace

struct tlsBroker::impl {
  testing::script script;
  serverLoop loop;
  ssl::context ctx;
  // Built from loop.io, so loop has to be declared before it.
  tcp::acceptor acceptor{loop.io};
  mutable std::mutex mu;
  std::vector<std::string> peers;
  std::vector<std::string> groups;
  int failed = 0;

  explicit impl(const tlsBrokerOptions& o) : ctx(makeContext(o)) {
    // Port 0 lets the system choose a free port, which port() reads back from the acceptor.
    const tcp::endpoint ep(asio::ip::make_address(o.address), 0);
    listenOn(acceptor, ep);
    // Queued before the loop starts, so the loop has work from the beginning.
    accept();
    loop.start();
  }

  // The handlers hold a plain this, so the loop is stopped before the members they use are
  // destroyed.
  ~impl() { loop.stop(); }

  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket sock) {
      // An accept error ends the chain, as no further accept is queued.
      if (ec) return;
      closeOnExec(sock.native_handle());
      // The reply goes out in several writes; no waiting for acknowledgements between them.
      sock.set_option(tcp::no_delay(true), ec);
      auto stream = std::make_shared<tlsStream>(std::move(sock), ctx);
      // The handler's copy of the shared pointer keeps the stream alive until the handshake ends.
      stream->async_handshake(ssl::stream_base::server, [this, stream](boost::system::error_code hec) {
        std::lock_guard lock(mu);
        if (hec) {
          ++failed;
          return;
        }
        // Recorded before the session starts, so a client that has its reply can already be found
        // in the lists. The stream is also moved away below, so its handle must be read first.
        peers.push_back(peerPEM(stream->native_handle()));
        const char* group =
            SSL_group_to_name(stream->native_handle(), SSL_get_negotiated_group(stream->native_handle()));
        groups.emplace_back(group ? group : "");
        std::make_shared<brokerSession<tlsStream>>(std::move(*stream), script)->start();
      });
      // Does not wait for the handshake above, so a slow client does not hold up the next one.
      accept();
    });
  }
};

tlsBroker::tlsBroker(tlsBrokerOptions options) : impl_(std::make_unique<impl>(options)) {}
tlsBroker::~tlsBroker() = default;

int tlsBroker::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string tlsBroker::url(const std::string& host) const { return "https://" + host + ":" + std::to_string(port()); }
script& tlsBroker::routes() const { return impl_->script; }

std::vector<std::string> tlsBroker::peerCertificates() const {
  std::lock_guard lock(impl_->mu);
  return impl_->peers;
}

std::vector<std::string> tlsBroker::keyExchanges() const {
  std::lock_guard lock(impl_->mu);
  return impl_->groups;
}

int tlsBroker::failedHandshakes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->failed;
}

}  // namespace tovi::testing
