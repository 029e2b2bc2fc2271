// orv_floor_server [port]: runs the floor server on 127.0.0.1 until killed.
// Prints "listening on PORT" once it accepts connections.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "FloorServerUnit.h"

int main(int argc, char** argv) {
  try {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    orv::bench::TFloorServer server(port);
    std::printf("listening on %d\n", server.Port());
    std::fflush(stdout);
    server.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
