// git-upload-pack.exe for the Windows end-to-end tests: stands in for the real
// git-upload-pack by relaying its arguments and standard streams over loopback
// to a program on the test host that runs the host's git-upload-pack. Under
// wine a Windows program cannot start a host program with its pipes
// connected; through this relay the program under test starts a real Windows
// child with pipes, as it does on Windows.
//
// The port comes from REFRESH_RELAY_PORT (on 127.0.0.1). What goes out: each
// argument followed by a NUL byte, one more NUL byte, then the bytes of
// standard input, and the end of sending when standard input ends. What comes
// back: frames of one channel byte ('1' standard output, '2' standard error,
// 'x' exit status), a four-byte big-endian length and the payload; the exit
// status frame ends the relay with that status.
// winsock2.h before windows.h, shellapi.h after it.
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRelayFailure = 126;

std::string to_utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

void fail(const char* what) {
  std::string text = std::string("upload-pack relay: ") + what + " failed (" +
                     std::to_string(GetLastError()) + ", " + std::to_string(WSAGetLastError()) +
                     ")\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  ExitProcess(kRelayFailure);
}

bool send_all(SOCKET socket, const char* data, size_t size) {
  while (size > 0) {
    int sent = send(socket, data, static_cast<int>(size), 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool receive_all(SOCKET socket, char* data, size_t size) {
  while (size > 0) {
    int got = recv(socket, data, static_cast<int>(size), 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool write_all(HANDLE handle, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Standard input to the socket, then the end of sending.
void pump_input(SOCKET socket) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got == 0) {
      break;
    }
    if (!send_all(socket, buffer.data(), got)) break;
  }
  shutdown(socket, SD_SEND);
}

}  // namespace

int main() {
  const char* port = std::getenv("REFRESH_RELAY_PORT");
  if (port == nullptr) fail("REFRESH_RELAY_PORT lookup");
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) fail("WSAStartup");
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");

  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) fail("CommandLineToArgvW");
  std::string header;
  for (int i = 1; i < count; ++i) {
    header += to_utf8(arguments[i]);
    header += '\0';
  }
  header += '\0';
  if (!send_all(socket, header.data(), header.size())) fail("send");

  std::thread input(pump_input, socket);
  input.detach();  // it may wait on standard input until the process ends

  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  std::vector<char> payload;
  for (;;) {
    unsigned char head[5];
    if (!receive_all(socket, reinterpret_cast<char*>(head), sizeof head)) fail("recv");
    uint32_t size = (uint32_t{head[1]} << 24) | (uint32_t{head[2]} << 16) |
                    (uint32_t{head[3]} << 8) | uint32_t{head[4]};
    payload.resize(size);
    if (!receive_all(socket, payload.data(), size)) fail("recv");
    if (head[0] == 'x') {
      int status = size >= 1 ? static_cast<unsigned char>(payload[0]) : kRelayFailure;
      closesocket(socket);
      ExitProcess(static_cast<UINT>(status));
    }
    // A reader that has gone away ends the relay; the host side sees the
    // connection close and ends its git-upload-pack.
    if (!write_all(head[0] == '2' ? error : output, payload.data(), size)) {
      closesocket(socket);
      ExitProcess(141);
    }
  }
}
