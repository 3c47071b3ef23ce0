// A small HTTP/1.1 server on the loopback address for the tests and benchmarks of internet access.
// It listens on 127.0.0.1 only (a port the system picks), answers each connection on a thread
// of its own, and stops (closing every connection) when destroyed. Every wait in it is bounded.
//
// Paths:
//   /text/NAME           200, the body "text NAME" (Content-Length)
//   /big/N               200, N bytes of a repeating pattern (byte i is i % 251)
//   /lines/N             200, N bytes of the line "0123456789" and CR LF, repeated
//   /chunked/K           200, chunked: K chunks "chunk 0\n", "chunk 1\n", ...
//   /redirect/N          302 to /redirect/N-1; /redirect/0 answers 200 "arrived"
//   /loop                302 to itself
//   /status/CODE         that status with a short body
//   /stall               200 with Content-Length 100, then nothing until the client leaves
//   /partial/N           200 with Content-Length 2N, N letters, then nothing until the client leaves
//   /silent              nothing at all: no status line
//   /cut                 200 with Content-Length 1000, 500 bytes, then the connection closes
//   /trickle/N/MS        200, Content-Length N, one byte every MS milliseconds
//   /secret              200 "classified" only with the header "Authorization: Basic dTpw" (u:p)
//   /files/NAME          the file NAME of the folder given to the server (404 when absent; here
//                        and below a query after NAME is left out)
//   /once/NAME           the same the first time it is asked for, 410 Gone after that (a client
//                        that asks again shows it did not keep what it had)
//   /pieces/K/MS/NAME    the file NAME (Content-Length) in K pieces, MS milliseconds apart
//   /halfway/NAME        the file NAME's Content-Length and its first half, then the connection
//                        closes
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

class HttpServer {
 public:
  explicit HttpServer(std::string files_folder = std::string()) : files_(std::move(files_folder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0) {
      std::perror("loopback server");
      return;
    }
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~HttpServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> t;
    {
      std::lock_guard<std::mutex> l(m_);
      t.swap(workers_);
    }
    for (auto& w : t) w.join();
    if (listener_ >= 0) ::close(listener_);
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Requests whose path was `path` so far.
  int hits(const std::string& path) {
    std::lock_guard<std::mutex> l(m_);
    return hits_[path];
  }
  // The request lines and headers received so far, all requests together.
  std::string requests() {
    std::lock_guard<std::mutex> l(m_);
    return log_;
  }

 private:
  static constexpr int kMaxWaitMs = 60000;  // no connection is held longer than this

  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      std::lock_guard<std::mutex> l(m_);
      workers_.emplace_back([this, c] {
        serve(c);
        ::close(c);
      });
    }
  }

  // Sleeps up to ms, in steps, returning false when the server stops or the client went away.
  bool pause(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char b[256];
        if (::recv(fd, b, sizeof b, MSG_DONTWAIT) == 0) return false;  // the client closed
      }
    }
    return !stop_;
  }

  static bool send_all(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
      const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  static std::string head(int code, const std::string& reason, const std::string& extra) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n" + extra + "Connection: close\r\n\r\n";
  }
  static std::string answer(int code, const std::string& reason, const std::string& body) {
    return head(code, reason, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
  }

  // The paths that serve a file of the folder: /files/NAME and /once/NAME whole, /pieces/K/MS/NAME
  // in K pieces MS milliseconds apart, /halfway/NAME its first half before the connection closes;
  // always with the whole file's Content-Length, or 404 when the folder has no such file. False
  // when `path` is none of these (or there is no folder, or it would leave the folder).
  bool serve_file(int fd, const std::string& path) {
    const size_t slash = path.find('/', 1);
    if (files_.empty() || slash == std::string::npos || path.find("..") != std::string::npos) return false;
    const std::string kind = path.substr(1, slash - 1);
    if (kind != "files" && kind != "once" && kind != "halfway" && kind != "pieces") return false;
    std::string name = path.substr(slash + 1);
    int k = 1, ms = 0;
    if (kind == "pieces") {
      const size_t a = name.find('/'), b = a == std::string::npos ? a : name.find('/', a + 1);
      if (b == std::string::npos) return true;  // no answer at all
      k = std::max(1, std::stoi(name.substr(0, a)));
      ms = std::stoi(name.substr(a + 1, b - a - 1));
      name = name.substr(b + 1);
    }
    name = name.substr(0, name.find('?'));  // a query does not name the file
    std::ifstream f(files_ + "/" + name, std::ios::binary);
    if (!f) {
      send_all(fd, answer(404, "Not Found", "no such file"));
      return true;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string body = ss.str();
    if (!send_all(fd, head(200, "OK", "Content-Length: " + std::to_string(body.size()) + "\r\n"))) return true;
    const size_t end = kind == "halfway" ? body.size() / 2 : body.size();
    for (int i = 0; i < k; ++i) {
      const size_t from = end * size_t(i) / size_t(k), to = end * size_t(i + 1) / size_t(k);
      if ((i && !pause(fd, ms)) || !send_all(fd, body.substr(from, to - from))) break;
    }
    return true;
  }

  void serve(int fd) {
    std::string req;
    char b[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (req.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until && !stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) return;
      req.append(b, static_cast<size_t>(n));
    }
    std::istringstream in(req);
    std::string method, path;
    in >> method >> path;
    int hit = 0;
    {
      std::lock_guard<std::mutex> l(m_);
      hit = ++hits_[path];
      log_ += req;
    }
    auto starts = [&](const char* p) { return path.rfind(p, 0) == 0; };
    auto arg = [&](size_t from) { return path.substr(from); };
    if (starts("/text/")) {
      send_all(fd, answer(200, "OK", "text " + arg(6)));
    } else if (starts("/big/")) {
      const size_t n = std::stoul(arg(5));
      send_all(fd, head(200, "OK", "Content-Length: " + std::to_string(n) + "\r\n"));
      std::string chunk(1 << 16, '\0');
      size_t sent = 0;
      while (sent < n) {
        const size_t k = std::min(chunk.size(), n - sent);
        for (size_t i = 0; i < k; ++i) chunk[i] = static_cast<char>((sent + i) % 251);
        if (!send_all(fd, chunk.substr(0, k))) return;
        sent += k;
      }
    } else if (starts("/lines/")) {
      const size_t n = std::stoul(arg(7));
      std::string body;
      while (body.size() < n) body += "0123456789\r\n";
      body.resize(n);
      send_all(fd, answer(200, "OK", body));
    } else if (starts("/chunked/")) {
      const int k = std::stoi(arg(9));
      send_all(fd, head(200, "OK", "Transfer-Encoding: chunked\r\n"));
      for (int i = 0; i < k; ++i) {
        const std::string piece = "chunk " + std::to_string(i) + "\n";
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        if (!send_all(fd, size + piece + "\r\n")) return;
        if (i % 100 == 99 && !pause(fd, 2)) return;
      }
      send_all(fd, "0\r\n\r\n");
    } else if (starts("/redirect/")) {
      const int n = std::stoi(arg(10));
      if (n <= 0)
        send_all(fd, answer(200, "OK", "arrived"));
      else
        send_all(fd, head(302, "Found", "Location: /redirect/" + std::to_string(n - 1) + "\r\nContent-Length: 0\r\n"));
    } else if (path == "/loop") {
      send_all(fd, head(302, "Found", "Location: /loop\r\nContent-Length: 0\r\n"));
    } else if (starts("/status/")) {
      const int code = std::stoi(arg(8));
      send_all(fd, answer(code, "Status", "status page " + std::to_string(code)));
    } else if (path == "/stall") {
      send_all(fd, head(200, "OK", "Content-Length: 100\r\n"));
      pause(fd, kMaxWaitMs);
    } else if (starts("/partial/")) {
      const size_t n = std::stoul(arg(9));
      std::string body;
      for (size_t i = 0; i < n; ++i) body += static_cast<char>('a' + i % 26);
      send_all(fd, head(200, "OK", "Content-Length: " + std::to_string(2 * n) + "\r\n") + body);
      pause(fd, kMaxWaitMs);
    } else if (path == "/silent") {
      pause(fd, kMaxWaitMs);
    } else if (path == "/cut") {
      send_all(fd, head(200, "OK", "Content-Length: 1000\r\n") + std::string(500, 'c'));
    } else if (starts("/trickle/")) {
      const size_t slash = path.find('/', 9);
      const int n = std::stoi(path.substr(9, slash - 9));
      const int ms = std::stoi(path.substr(slash + 1));
      send_all(fd, head(200, "OK", "Content-Length: " + std::to_string(n) + "\r\n"));
      for (int i = 0; i < n; ++i) {
        if (!pause(fd, ms)) return;
        if (!send_all(fd, std::string(1, static_cast<char>('a' + i % 26)))) return;
      }
    } else if (path == "/secret") {
      if (req.find("Authorization: Basic dTpw\r\n") != std::string::npos)
        send_all(fd, answer(200, "OK", "classified"));
      else
        send_all(fd, answer(401, "Unauthorized", "who are you"));
    } else if (starts("/once/") && hit > 1) {
      send_all(fd, answer(410, "Gone", "asked for before"));
    } else if (serve_file(fd, path)) {
    } else {
      send_all(fd, answer(404, "Not Found", "no such page"));
    }
  }

  std::string files_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex m_;
  std::vector<std::thread> workers_;
  std::map<std::string, int> hits_;
  std::string log_;
};

}  // namespace loopback
