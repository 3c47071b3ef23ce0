// The loopback HTTP server of the internet tests as a program, for whole-piece cases: serves the
// folder named by its argument under /files/ (and the other paths of loopback_http.h) on
// 127.0.0.1, prints "PORT N" once it listens, and stops when it is ended or after 100 seconds.
#include <chrono>
#include <cstdio>

#include "loopback_http.h"

int main(int argc, char** argv) {
  loopback::HttpServer server(argc > 1 ? argv[1] : "");
  if (!server.port()) return 1;
  std::printf("PORT %d\n", server.port());
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
