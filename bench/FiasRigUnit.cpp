/*
 * Assembles the FIAS rig. The constructor creates one program folder per encoder on a free port,
 * writes each encoder's state file and starts the interfaces under mutex_. It then starts the
 * drain thread, waits until every port accepts, and prepares the link's folder with its binary and
 * a FiasLink.ini naming the PMS port and the interface ports. StartLink and StopLink create and
 * destroy the link process. interfaces_ and link_ are touched only under mutex_, which the drain
 * thread also takes on each pass. The destructor stops the drain thread first, then the processes,
 * then deletes the link folder.
 */
#include "FiasRigUnit.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "LoopbackUnit.h"
#include "PmsClientUnit.h"

namespace orv::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// pms_ is built with 0, and its Port() is later written into the ini as PmsPort.
TFiasRig::TFiasRig(const TFiasRigOptions& options) : options_(options), pms_(0) {
  for (int i = 1; i <= options.Encoders; ++i) {
    TProgramOptions o;
    o.Port = FreeLoopbackPort();
    folders_.push_back(std::make_unique<TProgramFolder>(options.BinFolder, options.BaseFolder, options.BaseFolder, o));
    ports_.push_back(o.Port);
    // Called after push_back, so folders_.at(i - 1) already exists for encoder i.
    SetEncoder(i, options.DelayMs);
  }
  {
    const TLockGuard lock(mutex_);
    for (const auto& folder : folders_) interfaces_.push_back(folder->Start());
  }
  // Started before the accept wait, so output the interfaces print while starting is consumed.
  drainer_ = std::thread([this] { Drain(); });
  for (const int port : ports_)
    if (!tools::WaitAccepting(port, 10s)) throw std::runtime_error("an interface did not start listening");

  linkFolder_ = MakeTempFolder(options.BaseFolder, "orv-fias-");
  fs::copy_file(options.BinFolder + "orv-fias-link", linkFolder_ + "orv-fias-link");
  std::string ini = "[FiasLink]\r\nPmsHost=127.0.0.1\r\nPmsPort=" + std::to_string(pms_.Port()) +
                    "\r\nCodePage=" + options.CodePage + "\r\nAnswerSeconds=" + std::to_string(options.AnswerSeconds) +
                    "\r\n[Encoders]\r\n";
  for (size_t i = 0; i < ports_.size(); ++i)
    ini += std::to_string(i + 1) + "=127.0.0.1:" + std::to_string(ports_[i]) + "\r\n";
  // Extra lines land inside [Encoders], after the generated ones and before [Rooms].
  ini += options.ExtraEncoders;
  ini += "[Rooms]\r\n" + options.Rooms;
  WriteText(linkFolder_ + "FiasLink.ini", ini);
}

TFiasRig::~TFiasRig() {
  // The drain loop checks stopping_ only between passes, so the join can wait one pass of reads
  // plus the 20 ms sleep.
  stopping_ = true;
  if (drainer_.joinable()) drainer_.join();
  {
    const TLockGuard lock(mutex_);
    if (link_) link_->Stop(5s);
    for (auto& p : interfaces_)
      if (p) p->Stop(10s);
  }
  std::error_code ignored;
  if (!linkFolder_.empty()) fs::remove_all(linkFolder_, ignored);
}

void TFiasRig::Drain() {
  // A wait of a few milliseconds: WaitForLine reads nothing once less than
  // one whole millisecond is left.
  while (!stopping_) {
    {
      const TLockGuard lock(mutex_);
      for (auto& p : interfaces_)
        if (p) p->WaitForLine("\x01", 5ms);
      if (link_) link_->WaitForLine("\x01", 5ms);
    }
    // The sleep is outside the lock, so other methods can take mutex_ between passes.
    std::this_thread::sleep_for(20ms);
  }
}

void TFiasRig::SetEncoder(int encoder, int delayMs, bool cardPresent) {
  // The whole file is rewritten. NextCardNo is 1000000 × encoder, so each encoder's numbers start
  // apart: encoder 3 starts at 3000000.
  WriteText(folders_.at(encoder - 1)->EncoderFolder() + "EncoderSim.ini",
            "[Encoder]\nCardPresent=" + std::string(cardPresent ? "1" : "0") +
                "\nCardNo=305419896\nNextCardNo=" + std::to_string(1000000 * encoder) +
                "\nDelayMs=" + std::to_string(delayMs) + "\n");
}

void TFiasRig::StopInterface(int encoder) {
  const TLockGuard lock(mutex_);
  interfaces_.at(encoder - 1)->Stop(10s);
}

pid_t TFiasRig::InterfacePid(int encoder) {
  const TLockGuard lock(mutex_);
  return interfaces_.at(encoder - 1)->Pid();
}

bool TFiasRig::StartLink(std::chrono::milliseconds timeout) {
  {
    const TLockGuard lock(mutex_);
    // Replacing link_ destroys any previous link, whose destructor kills and reaps it if it is
    // still running.
    link_ = std::make_unique<TChildProcess>(linkFolder_ + "orv-fias-link", std::vector<std::string>{},
                                            std::map<std::string, std::string>{});
  }
  // The wait happens outside the lock, so the drain thread keeps reading the link's output
  // meanwhile.
  return pms_.WaitForLink(timeout);
}

int TFiasRig::StopLink() {
  const TLockGuard lock(mutex_);
  if (!link_) return -1;
  const int status = link_->Stop(10s);
  // Reset after Stop, so the destructor finds the child already ended and sends no signal.
  link_.reset();
  return status;
}

std::string TFiasRig::LinkLog() const {
  std::string text;
  for (const auto& entry : fs::directory_iterator(linkFolder_)) {
    // The extension comparison is exact, so only files ending in ".LOG" in that case are read.
    if (entry.path().extension() != ".LOG") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text += s.str();
  }
  return text;
}

}  // namespace orv::bench
