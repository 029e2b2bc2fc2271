// One exchange with the interface exactly as a PMS makes it: connect, send
// the request text and one zero byte, read the answer up to its zero byte.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orv::tools {

struct TExchange {
  enum class TStatus {
    Answered,       // Answer holds the text before the answer's zero byte
    ConnectFailed,  // no connection (unknown host, refused, connect time-out)
    NoAnswer,       // the server closed or reset the connection without answering
    TimedOut,       // no complete answer within the answer time-out
    Incomplete,     // the server closed after part of an answer, without its zero byte
  };
  TStatus Status = TStatus::ConnectFailed;
  std::string Answer;  // also what arrived of an incomplete answer
  std::string Error;   // a sentence for the operator when Status is not Answered
};

struct TExchangeSettings {
  std::string Host = "127.0.0.1";  // IPv4 address or host name
  int Port = 8886;
  std::chrono::milliseconds ConnectTimeout{5000};
  std::chrono::milliseconds AnswerTimeout{30000};  // from the moment the request is sent
};

// Makes the exchange. Never throws for network trouble: it is in the result.
// The request must not hold a zero byte of its own if it is to arrive whole.
TExchange ExchangeRequest(const TExchangeSettings& settings, std::string_view request);

}  // namespace orv::tools
