// modemprobe-timeline: the timeline picture of a port trace a user sent in.
//   modemprobe-timeline --from-trace TRACE -o FILE.svg|FILE.png
//   modemprobe-timeline --from-svg PICTURE.svg -o FILE.png
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "timeline/render.h"
#include "timeline/trace_reader.h"
#include "version.h"

namespace {

int Usage(std::ostream& out, int status) {
  out << "Usage: modemprobe-timeline --from-trace TRACE -o FILE\n"
         "  or:  modemprobe-timeline --from-svg PICTURE.svg -o FILE.png\n"
         "  or:  modemprobe-timeline --version | --help\n"
         "\n"
         "Draws the control lines, commands and results of the last run in the port\n"
         "trace TRACE (written with MODEMPROBE_TRACE=TRACE) as a timeline picture:\n"
         "SVG, or PNG when FILE ends in .png. --from-svg draws a timeline picture\n"
         "written earlier (by --timeline or Save Timeline) as a PNG image.\n"
         "\n"
         "  --from-trace TRACE  the port trace to draw\n"
         "  --from-svg PICTURE  the timeline picture to convert\n"
         "  -o FILE             the picture to write\n"
         "  --version           print the program's name and version\n"
         "  --help              print this text\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string trace, svg, output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(std::cout, 0);
    if (arg == "--version") {
      std::cout << "modemprobe-timeline " MP_VERSION "\n";
      return 0;
    }
    if ((arg == "--from-trace" || arg == "--from-svg" || arg == "-o") && i + 1 < argc) {
      (arg == "-o" ? output : arg == "--from-svg" ? svg : trace) = argv[++i];
    } else {
      std::cerr << "modemprobe-timeline: unexpected argument " << arg << "\n";
      return Usage(std::cerr, 2);
    }
  }
  if (trace.empty() == svg.empty() || output.empty()) return Usage(std::cerr, 2);
  const std::string& input = trace.empty() ? svg : trace;
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << "modemprobe-timeline: cannot read " << input << "\n";
    return 1;
  }
  std::string error;
  if (!svg.empty()) {
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (const std::string why = timeline::SvgFileToPng(text, output); !why.empty()) {
      std::cerr << "modemprobe-timeline: cannot write " << output << ": " << why << "\n";
      return 1;
    }
    return 0;
  }
  const std::optional<timeline::Timeline> t = timeline::ReadTrace(in, error);
  if (!t) {
    std::cerr << "modemprobe-timeline: " << trace << ": " << error << "\n";
    return 1;
  }
  if (const std::string why = timeline::SaveTimeline(*t, output); !why.empty()) {
    std::cerr << "modemprobe-timeline: cannot write " << output << ": " << why << "\n";
    return 1;
  }
  return 0;
}
