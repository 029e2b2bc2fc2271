#include "fias/FiasLinkUnit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "PmsRequestUnit.h"
#include "platform/SystemErrorText.h"
#include "platform/Text.h"

namespace orv::fias {

using tools::TPmsClock;
using namespace std::chrono_literals;

namespace {

constexpr auto kConnectTimeout = 3s;
constexpr auto kWaitForLinkStart = 3s;  // for the PMS's LS after connecting; then we begin
constexpr auto kFirstBackoff = 250ms;
constexpr auto kLongestBackoff = 2s;
constexpr auto kRound = 100ms;             // the link thread looks at the queues and the stop this often
constexpr auto kLinkTestAfter = 300s;      // silence before we test the link with LA
constexpr auto kLinkTestAnswer = 30s;      // the PMS's LA must come within this
constexpr auto kSendTimeout = 2s;          // a PMS that takes no more bytes for this long is given up
constexpr auto kAnswerSafety = 200ms;      // our answer must travel before the PMS stops waiting
constexpr size_t kLoggedBytes = 2000;
// Far more than one encoder can make within any answer time (a card takes
// seconds): beyond this a request is answered busy without waiting.
constexpr size_t kMostQueued = 64;
// The record store's connect and statement time-outs together, with room.
constexpr auto kLookupTime = 8s;

// The fields a key request may carry; anything else is logged.
bool KnownKeyField(std::string_view id) {
  static constexpr std::string_view kKnown[] = {"KC", "KT", "RN", "WS", "G#", "GN", "GA", "GD", "DT", "DA",
                                                "TI", "ID", "K#", "KO", "SI", "$2", "GG", "RT", "GF", "GL"};
  return std::find(std::begin(kKnown), std::end(kKnown), id) != std::end(kKnown);
}

std::string Milliseconds(TPmsClock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

}  // namespace

struct TFiasLink::TSession {
  uint64_t Link = 0;
  TState State = TState::WaitingForStart;
  TFiasFramer Framer;
  TPmsClock::time_point StartBy;       // we begin the link start ourselves then, unless LS came
  TPmsClock::time_point LastReceived;
  bool TestPending = false;            // our LA waits for the PMS's
  TPmsClock::time_point TestSent;
};

TFiasLink::TFiasLink(TFiasSettings settings, TLogSink log, TCardLookup lookup)
    : settings_(std::move(settings)),
      log_(std::move(log)),
      lookup_(std::move(lookup)),
      answerSeconds_(settings_.AnswerSeconds) {}

TFiasLink::~TFiasLink() { Stop(); }

std::chrono::milliseconds TFiasLink::StartMargin(std::chrono::milliseconds answerTime) {
  return std::min<std::chrono::milliseconds>(2s, answerTime / 2);
}

void TFiasLink::Start() {
  for (const auto& [kc, address] : settings_.Encoders) {
    queues_.emplace(kc, std::make_unique<TEncoderQueue>(
                            kc, [this](const TKeyJob& job) { RunJob(job); },
                            [this](const TKeyJob& job) { AnswerBusy(job); },
                            [this](const TKeyJob& job) {
                              WriteLog("FIAS 请求未送发卡器 " + job.Request.Value("KC") +
                                       " (与 PMS 的连接已断开或程序停止): " + ForLog(job.Request.ToText()));
                            }));
  }
  thread_ = TThread([this] { Run(); }, kConnectionStackSize);
}

void TFiasLink::Stop() {
  if (!thread_.Joinable()) return;
  // Queued requests go, a card being made is finished and answered while the
  // connection is still there; only then does the link end.
  for (auto& [kc, queue] : queues_) queue->Stop();
  {
    const TLockGuard lock(stopMutex_);
    stopping_ = true;
  }
  stopWake_.NotifyAll();
  thread_.Join();
}

bool TFiasLink::SleepUnlessStopping(std::chrono::milliseconds time) {
  TLockGuard lock(stopMutex_);
  return stopWake_.WaitFor(lock, time, [this] { return stopping_.load(); });
}

void TFiasLink::WriteLog(std::string_view text) const {
  if (log_) log_(text);
}

std::string TFiasLink::ForLog(std::string_view bytes) const {
  // The PMS's bytes in UTF-8 where its code page reads them, every control
  // byte (and, where it does not, every byte above 0x7E) as \xNN, and bounded.
  const std::string_view shown = bytes.substr(0, kLoggedBytes);
  const auto text = settings_.CodePage.ToUtf8(settings_.CodePage.CutAt(shown, kLoggedBytes));
  std::string out;
  auto hex = [&out](unsigned char c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    out += buffer;
  };
  if (text) {
    for (const char c : *text) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F || c == '\\') hex(u);
      else out += c;
    }
  } else {
    for (const char c : shown) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F || c == '\\') hex(u);
      else out += c;
    }
  }
  if (bytes.size() > kLoggedBytes) out += "...(" + std::to_string(bytes.size()) + " 字节)";
  return out;
}

void TFiasLink::Run() {
  auto backoff = std::chrono::milliseconds(kFirstBackoff);
  std::string lastFailure;
  uint64_t link = 0;
  while (!Stopping()) {
    std::string error;
    auto connection = std::make_shared<tools::TPmsConnection>(
        tools::TPmsConnection::Connect(settings_.PmsHost, settings_.PmsPort, kConnectTimeout, error));
    if (!connection->Connected()) {
      // A PMS that is away for hours must not fill the log: each new reason once.
      if (error != lastFailure) WriteLog("FIAS 无法连接 PMS: " + error + ", 稍后重试");
      lastFailure = error;
      if (SleepUnlessStopping(backoff)) break;
      backoff = std::min<std::chrono::milliseconds>(backoff * 2, kLongestBackoff);
      continue;
    }
    lastFailure.clear();
    ++link;
    sendFailed_ = false;
    {
      const TLockGuard lock(sendMutex_);
      connection_ = connection;
      link_ = link;
    }
    WriteLog("FIAS 已连接 PMS " + settings_.PmsHost + ":" + std::to_string(settings_.PmsPort));
    bool wasActive = false;
    const std::string reason = Serve(connection, link, wasActive);
    {
      const TLockGuard lock(sendMutex_);
      connection_.reset();
    }
    connection->Close();
    for (auto& [kc, queue] : queues_) queue->DropLink(link);
    WriteLog("FIAS 链路断开: " + reason);
    // A PMS that takes the connection and drops it again at once is tried
    // less and less often, as one that refuses it; after a link that worked,
    // the next try comes soon.
    active_ = false;
    if (wasActive) backoff = kFirstBackoff;
    if (SleepUnlessStopping(backoff)) break;
    backoff = std::min<std::chrono::milliseconds>(backoff * 2, kLongestBackoff);
  }
}

std::string TFiasLink::Serve(const std::shared_ptr<tools::TPmsConnection>& connection, uint64_t link,
                             bool& wasActive) {
  TSession session;
  session.Link = link;
  session.StartBy = TPmsClock::now() + kWaitForLinkStart;
  session.LastReceived = TPmsClock::now();
  std::vector<TFiasFramer::TPiece> pieces;
  for (;;) {
    wasActive = wasActive || session.State == TState::Active;
    if (Stopping()) {
      TFiasRecord end("LE");
      const TDateTime now = Now();
      end.Add("DA", FiasDate(now)).Add("TI", FiasTime(now));
      Send(end, link);
      return "程序停止";
    }
    if (sendFailed_) return "发送失败";
    std::string bytes;
    const long n = connection->ReadSome(bytes, TPmsClock::now() + kRound);
    const auto now = TPmsClock::now();
    if (n == 0) return "PMS 关闭了连接";
    if (n == -1) return "接收失败: " + ErrnoText(errno);
    if (n > 0) {
      session.LastReceived = now;
      pieces.clear();
      session.Framer.Feed(bytes, pieces);
      for (const TFiasFramer::TPiece& piece : pieces) {
        using TKind = TFiasFramer::TPiece::TKind;
        switch (piece.Kind) {
          case TKind::Record: {
            WriteLog("FIAS 收到: " + ForLog(piece.Bytes));
            std::vector<std::string> warnings;
            const auto record = TFiasRecord::Parse(piece.Bytes, warnings);
            for (const std::string& w : warnings) WriteLog("FIAS 记录有误: " + w);
            if (!record) {
              WriteLog("FIAS 无法识别的记录, 已忽略");
              break;
            }
            Handle(session, *record);
            break;
          }
          case TKind::Stray:
            WriteLog("FIAS 收到帧外字节 (缺少 STX/ETX), 已忽略: " + ForLog(piece.Bytes));
            break;
          case TKind::TooLong:
            WriteLog("FIAS 记录过长, 已忽略: " + ForLog(piece.Bytes));
            break;
          case TKind::Unfinished:
            WriteLog("FIAS 记录缺少 ETX, 已忽略: " + ForLog(piece.Bytes));
            break;
        }
      }
    }
    if (session.State == TState::WaitingForStart && now >= session.StartBy) {
      WriteLog("FIAS PMS 未发送 LS, 由本方开始链路");
      StartLink(session);
    }
    if (session.State == TState::Active && !session.TestPending && now - session.LastReceived >= kLinkTestAfter &&
        now - session.TestSent >= kLinkTestAfter) {
      TFiasRecord alive("LA");
      const TDateTime t = Now();
      alive.Add("DA", FiasDate(t)).Add("TI", FiasTime(t));
      Send(alive, link);
      session.TestPending = true;
      session.TestSent = now;
    }
    // Anything at all from the PMS since our test shows the link lives.
    if (session.TestPending && session.LastReceived < session.TestSent && now - session.TestSent >= kLinkTestAnswer)
      return "PMS 未回应链路测试 LA";
    for (auto& [kc, queue] : queues_) queue->Expire(now);
  }
}

void TFiasLink::StartLink(TSession& session) {
  const TDateTime now = Now();
  const std::string da = FiasDate(now), ti = FiasTime(now);
  TFiasRecord description("LD");
  description.Add("DA", da).Add("TI", ti).Add("V#", kVersion).Add("IF", "DL").Add("RT", "128");
  Send(description, session.Link);
  for (const char* fields : {"RIKR|FLKCKTRNWSDATIG#GAGDDTGNID", "RIKD|FLKCRNWSDATIG#ID",
                             "RIKZ|FLKCRNWSDATIG#GNGDDTASCT$2", "RIKA|FLASCTKCWSDATIG#$2"}) {
    std::vector<std::string> unused;
    Send(*TFiasRecord::Parse(std::string("LR|") + fields + "|", unused), session.Link);
  }
  TFiasRecord alive("LA");
  alive.Add("DA", da).Add("TI", ti);
  Send(alive, session.Link);
  session.State = TState::Starting;
  active_ = false;
}

void TFiasLink::Handle(TSession& session, const TFiasRecord& record) {
  const std::string& type = record.Type;
  if (type == "LS") {
    StartLink(session);
  } else if (type == "LA") {
    if (session.State == TState::Starting) {
      session.State = TState::Active;
      active_ = true;
      WriteLog("FIAS 链路已建立, 应答时限 " + std::to_string(AnswerSeconds()) + " 秒");
    } else if (session.TestPending) {
      session.TestPending = false;  // the answer to our test: not to be answered again
    } else if (session.State == TState::Active || session.State == TState::WaitingForStart) {
      // The PMS tests the link: it gets its LA back.
      TFiasRecord alive("LA");
      const TDateTime now = Now();
      alive.Add("DA", FiasDate(now)).Add("TI", FiasTime(now));
      Send(alive, session.Link);
    }
  } else if (type == "LE") {
    session.State = TState::Ended;
    active_ = false;
    WriteLog("FIAS PMS 结束链路 (LE), 等待其重新开始 (LS)");
  } else if (type == "LC") {
    const std::string a0 = record.Value("A0");
    const size_t semi = a0.find(';');
    const auto seconds = semi == std::string::npos ? std::nullopt : ParseDecimalInt32(a0.substr(semi + 1));
    if (seconds && *seconds >= 1 && *seconds <= 600) {
      answerSeconds_ = *seconds;
      WriteLog("FIAS PMS 的发卡应答时限: " + std::to_string(*seconds) + " 秒");
    } else if (record.Has("A0")) {
      WriteLog("FIAS LC 的 A0 无效, 应答时限仍为 " + std::to_string(AnswerSeconds()) + " 秒");
    }
  } else if (type == "LD" || type == "LR") {
    // The PMS's own description: nothing to act on.
  } else if (type == "KR" || type == "KD" || type == "KZ") {
    for (const TFiasField& f : record.Fields)
      if (!KnownKeyField(f.Id)) WriteLog("FIAS " + type + " 含未知字段 " + ForLog(f.Id) + ", 已忽略");
    HandleKeyRequest(record, session.Link);
  } else if (type == "KM") {
    WriteLog("FIAS 不支持 KM (仅用于联网门锁), 已忽略");
  } else {
    WriteLog("FIAS 未知记录类型 " + ForLog(type) + ", 已忽略");
  }
}

void TFiasLink::AnswerRefused(const TFiasRecord& request, std::string_view status, std::string_view text,
                              uint64_t link) {
  const TFiasRecord answer = request.Type == "KZ" ? mapping_.ReadAnswer(request, status, text, 0, Now())
                                                  : mapping_.KeyAnswer(request, status, text);
  Send(answer, link);
}

void TFiasLink::HandleKeyRequest(const TFiasRecord& record, uint64_t link) {
  const auto arrived = TPmsClock::now();
  if (record.Type == "KD") {
    if (auto refusal = mapping_.CheckEncoderRequest(record)) {
      AnswerRefused(record, refusal->Status, refusal->ClearText, link);
      return;
    }
    // Offline locks keep their validity on the card: nothing to delete.
    WriteLog("FIAS 退房 KD: 房间 " + ForLog(record.Value("RN")) + ", 预订 " + ForLog(record.Value("G#")) +
             " (离线门锁, 卡在离店时间后自动失效)");
    Send(mapping_.KeyAnswer(record, kStatusOk, "已退房"), link);
    return;
  }
  TKeyJob job;
  job.Request = record;
  job.Link = link;
  if (record.Type == "KR") {
    tools::TIssueCard card;
    if (auto refusal = mapping_.MapIssue(record, Now(), card)) {
      WriteLog("FIAS 拒绝 KR: " + refusal->ClearText);
      AnswerRefused(record, refusal->Status, refusal->ClearText, link);
      return;
    }
    try {
      job.InterfaceRequest = tools::BuildIssueCard(card);
    } catch (const tools::TRequestError& e) {
      WriteLog(std::string("FIAS 拒绝 KR: ") + e.what());
      AnswerRefused(record, kStatusUnable, "请求内容无效", link);
      return;
    }
  } else {
    if (auto refusal = mapping_.CheckEncoderRequest(record)) {
      AnswerRefused(record, refusal->Status, refusal->ClearText, link);
      return;
    }
    job.InterfaceRequest = tools::BuildReadCard();
  }
  const auto answerTime = std::chrono::milliseconds(AnswerSeconds() * 1000);
  job.AnswerBy = arrived + answerTime;
  job.StartBy = job.AnswerBy - StartMargin(answerTime);
  TEncoderQueue& queue = *queues_.at(record.Value("KC"));
  if (queue.Queued() >= kMostQueued) {
    // A PMS gone wild must not fill the memory: busy at once.
    AnswerBusy(job);
    return;
  }
  queue.Push(std::move(job));
}

void TFiasLink::AnswerBusy(const TKeyJob& job) {
  WriteLog("FIAS 发卡器 " + job.Request.Value("KC") + " 忙, 请求在应答时限内无法开始: " + ForLog(job.Request.ToText()));
  AnswerRefused(job.Request, kStatusBusy, "发卡器忙, 请稍后再试", job.Link);
}

void TFiasLink::RunJob(const TKeyJob& job) {
  {
    const TLockGuard lock(sendMutex_);
    if (link_ != job.Link || !connection_) {
      // Its PMS connection has gone since it was queued: nobody would hear
      // of the card, so none is made.
      WriteLog("FIAS 请求未送发卡器 " + job.Request.Value("KC") + " (与 PMS 的连接已断开): " +
               ForLog(job.Request.ToText()));
      return;
    }
  }
  const TInterfaceAddress& address = settings_.Encoders.at(job.Request.Value("KC"));
  const uint64_t number = ++requestCount_;
  const auto started = TPmsClock::now();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job.AnswerBy - kAnswerSafety - started);
  tools::TExchangeSettings exchangeSettings;
  exchangeSettings.Host = address.Host;
  exchangeSettings.Port = address.Port;
  exchangeSettings.AnswerTimeout = std::max<std::chrono::milliseconds>(left, 100ms);
  exchangeSettings.ConnectTimeout = std::min<std::chrono::milliseconds>(exchangeSettings.AnswerTimeout, 3s);
  const std::string where = address.Host + ":" + std::to_string(address.Port);
  WriteLog("FIAS 门锁接口请求 " + std::to_string(number) + " → " + where + ": " + job.InterfaceRequest);
  const tools::TExchange exchange = tools::ExchangeRequest(exchangeSettings, job.InterfaceRequest);
  const std::string took = Milliseconds(TPmsClock::now() - started);
  if (exchange.Status == tools::TExchange::TStatus::Answered) {
    WriteLog("FIAS 门锁接口应答 " + std::to_string(number) + " (" + took + "): " + ToXmlCharacters(exchange.Answer));
  } else {
    WriteLog("FIAS 门锁接口请求 " + std::to_string(number) + " 失败 (" + took + "): " + exchange.Error +
             (job.Request.Type == "KR" && exchange.Status != tools::TExchange::TStatus::ConnectFailed
                  ? " (若接口仍在处理, 卡可能已制成)"
                  : ""));
  }
  const TInterfaceResult result = TFiasKeyMapping::ReadInterfaceAnswer(exchange);
  std::optional<TCardFacts> facts;
  if (job.Request.Type == "KZ" && result.Status == kStatusOk && result.CardNo != 0 && lookup_) {
    // The store's own time-outs (a few seconds) bound the look-up: without
    // that much time left the card number alone is answered.
    if (job.AnswerBy - TPmsClock::now() >= kLookupTime) {
      facts = lookup_(result.CardNo);
      WriteLog("FIAS 卡 " + std::to_string(result.CardNo) +
               (facts ? " 的发卡记录: 房间 " + facts->RoomKey + ", 预订 " + ToXmlCharacters(facts->RegisterId)
                      : std::string(" 无发卡记录")));
    } else {
      WriteLog("FIAS 卡 " + std::to_string(result.CardNo) + ": 应答时限将到, 不查发卡记录");
    }
  }
  const TFiasRecord answer =
      job.Request.Type == "KZ"
          ? mapping_.ReadAnswer(job.Request, result.Status, result.ClearText, result.CardNo, Now(), facts)
          : mapping_.KeyAnswer(job.Request, result.Status, result.ClearText, result.CardNo);
  Send(answer, job.Link);
}

bool TFiasLink::Send(const TFiasRecord& record, uint64_t link) {
  const std::string text = record.ToText();
  bool sent = false;
  {
    const TLockGuard lock(sendMutex_);
    if (connection_ && link_ == link) {
      sent = connection_->Send("\x02" + text + "\x03", TPmsClock::now() + kSendTimeout);
      if (!sent) sendFailed_ = true;
    }
  }
  if (sent) WriteLog("FIAS 发出: " + ForLog(text));
  else WriteLog("FIAS 未能发出 (与 PMS 的连接已断开): " + ForLog(text));
  return sent;
}

}  // namespace orv::fias
