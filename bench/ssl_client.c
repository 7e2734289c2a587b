/* The least a mutual-TLS client does for the remote benchmark: TCP to
 * 127.0.0.1:PORT, TLS 1.3 with ca.pem as the only root, cert.pem and key.pem
 * as the client certificate, the key exchange groups tovi offers, one GET
 * /v1/whoami, the reply read to its end. The yardstick for `tovi whoami`.
 *
 *   ssl_client CONFIG_DIR PORT */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int fail(const char* what) {
  fprintf(stderr, "ssl_client: %s\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: ssl_client CONFIG_DIR PORT");
  char ca[4096], cert[4096], key[4096];
  snprintf(ca, sizeof ca, "%s/ca.pem", argv[1]);
  snprintf(cert, sizeof cert, "%s/cert.pem", argv[1]);
  snprintf(key, sizeof key, "%s/key.pem", argv[1]);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return fail("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  if (SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384:P-521:X448") != 1) return fail("groups");
  if (SSL_CTX_load_verify_locations(ctx, ca, NULL) != 1) return fail("ca.pem");
  if (SSL_CTX_use_certificate_chain_file(ctx, cert) != 1) return fail("cert.pem");
  if (SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1) return fail("key.pem");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((unsigned short)atoi(argv[2]));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&sa, sizeof sa) != 0) return fail("connect");

  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
  if (SSL_connect(ssl) != 1) return fail("handshake");
  const char req[] =
      "GET /v1/whoami HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
  if (SSL_write(ssl, req, (int)sizeof req - 1) <= 0) return fail("write");
  char buf[16384];
  long total = 0;
  int n;
  while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) total += n;
  if (total == 0) return fail("no reply");
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(ctx);
  return 0;
}
