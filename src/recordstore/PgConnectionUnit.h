// libpq, owned: a connection to the shared record store on PostgreSQL and
// the results of its statements, each let go on every path.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"

struct pg_conn;
struct pg_result;

namespace orv {

struct TFinishConnection {
  void operator()(pg_conn* conn) const;
};
struct TClearResult {
  void operator()(pg_result* result) const;
};
using TPgConnectionHandle = std::unique_ptr<pg_conn, TFinishConnection>;
using TPgResult = std::unique_ptr<pg_result, TClearResult>;

// A failure of a statement or of the connection, with the server's SQLSTATE
// (empty when the server gave none: the connection failed or was lost).
class TPgError : public TError {
 public:
  enum class TFault {
    Statement,  // the server's answer (SqlState) or a lost connection (none)
    TimedOut,   // no answer before the deadline (hung, paused, a stalled disk or network): the connection is given up
    NotUtf8,    // the database's encoding cannot hold every character: nothing is written to it
  };
  TPgError(const std::string& message, std::string sqlState, TFault fault = TFault::Statement)
      : TError(message), state_(std::move(sqlState)), fault_(fault) {}
  const std::string& SqlState() const { return state_; }
  bool TimedOut() const { return fault_ == TFault::TimedOut; }
  bool NotUtf8Database() const { return fault_ == TFault::NotUtf8; }
  // True when the server cannot take the statement now (away, lost, shutting
  // down, out of resources, read-only, a lock or statement time-out):
  // records are held back and written later. False for a fault of the
  // statement itself (a missing table, a constraint): retrying cannot help.
  bool StoreUnavailable() const;

 private:
  std::string state_;
  TFault fault_;
};

using TPgClock = std::chrono::steady_clock;
constexpr TPgClock::time_point kNoDeadline = TPgClock::time_point::max();

// True when uri is a PostgreSQL connection URI ("postgresql://" or "postgres://").
bool IsPostgresUri(const std::string& uri);

// What of the setting may be logged or shown: host, port, user and database
// name only (PgSettingText), whatever its form.
std::string RedactedUri(const std::string& uri);

// One connection to the store, in libpq's non-blocking mode: connecting and
// every statement wait on the socket with poll() only until the deadline, so
// a server that accepts and acknowledges but never answers (stopped, a
// paused machine, a storage stall) holds no caller longer than that. A call
// that runs out of time throws TPgError (TimedOut()) and leaves the
// connection unusable (Ok() false): it is dropped, and the server rolls its
// transaction back when it sees that. The server's own statement_timeout and
// lock_timeout still apply. The client encoding is UTF8 whatever the URI
// says. Not safe for concurrent use.
class TPgConnection {
 public:
  // Connects by the deadline; throws TPgError when the URI is malformed
  // (without libpq's words, which repeat it), the server is away, refuses the
  // login (with libpq's words, unless they hold a value of the setting that
  // is not shown) or does not answer in time, and when the database is not
  // UTF-8 (NotUtf8Database()). Every later call has the deadline that
  // SetDeadline gives it.
  TPgConnection(const std::string& uri, TPgClock::time_point deadline);
  // Connecting, and each later call, may take callTimeout (a caller that
  // sets no deadline of its own: a tool, the records window).
  explicit TPgConnection(const std::string& uri, std::chrono::milliseconds callTimeout = kDefaultCallTimeout);

  static constexpr std::chrono::milliseconds kDefaultCallTimeout{30000};

  // The deadline of every following call (kNoDeadline: each call's own
  // time-out, if any).
  void SetDeadline(TPgClock::time_point deadline) { deadline_ = deadline; }

  // Runs a statement with text parameters (a null pointer is NULL).
  // Throws TPgError when it fails. Rows come back as text.
  TPgResult Exec(const std::string& sql, const std::vector<const char*>& params = {});

  // One statement of a pipeline: its text and parameters (nullopt is NULL).
  struct TQuery {
    std::string Sql;
    std::vector<std::optional<std::string>> Params;
  };
  // Sends the statements at once and waits for all their results: one round
  // trip to the server instead of one per statement. The statements after
  // one that fails are not run; throws TPgError for the first failure, with
  // FailedAt() telling which (the count, when the connection failed).
  std::vector<TPgResult> ExecPipeline(const std::vector<TQuery>& queries);
  size_t FailedAt() const { return failedAt_; }

  bool Ok() const;
  pg_conn* Handle() const { return conn_.get(); }

 private:
  // Sends what libpq has buffered, by the deadline.
  void Flush();
  // The next result (null after a statement's last), waiting by the deadline.
  TPgResult NextResult();
  // Waits until the socket is ready for events; false when the deadline passed.
  bool Wait(short events) const;
  // Starts a call: its deadline, from SetDeadline's and the call time-out.
  void BeginCall();
  void Connect(const std::string& uri);
  TPgResult ExecInCall(const std::string& sql, const std::vector<const char*>& params);
  TPgError Lost();
  TPgError TimedOut();
  // libpq's message as one line, withheld when it holds a hidden value.
  std::string Told(const char* message) const;

  std::vector<std::string> hidden_;  // the setting's values never shown (PgHiddenValues)

  TPgConnectionHandle conn_;
  TPgClock::time_point deadline_ = kNoDeadline;
  std::chrono::milliseconds callTimeout_{0};         // none
  TPgClock::time_point callDeadline_ = kNoDeadline;  // the running call's
  bool broken_ = false;  // a pipeline left the connection in a state it cannot be used in
  size_t failedAt_ = 0;
};

// Text of one field of a result (empty for NULL).
std::string ResultText(const pg_result* result, int row, int column);
bool ResultIsNull(const pg_result* result, int row, int column);
int ResultRows(const pg_result* result);
// The command tag ("COMMIT", or "ROLLBACK" for a commit of a failed transaction).
std::string ResultCommand(pg_result* result);

}  // namespace orv
