// libpq, owned: a connection to the shared record store on PostgreSQL and
// the results of its statements, each let go on every path.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
class TPgError : public std::runtime_error {
 public:
  TPgError(const std::string& message, std::string sqlState) : std::runtime_error(message), state_(std::move(sqlState)) {}
  const std::string& SqlState() const { return state_; }
  // True when the server cannot take the statement now (away, lost, shutting
  // down, out of resources, read-only, a lock or statement time-out):
  // records are held back and written later. False for a fault of the
  // statement itself (a missing table, a constraint): retrying cannot help.
  bool StoreUnavailable() const;

 private:
  std::string state_;
};

// True when uri is a PostgreSQL connection URI ("postgresql://" or "postgres://").
bool IsPostgresUri(const std::string& uri);

// What of the setting may be logged or shown: host, port, user and database
// name only (PgSettingText), whatever its form.
std::string RedactedUri(const std::string& uri);

// One connection to the store. Connecting and every statement are bounded in
// time (connect_timeout, tcp_user_timeout, statement_timeout, lock_timeout;
// a URI that sets its own connect_timeout keeps it), so no caller waits long
// on a server that is away. Not safe for concurrent use.
class TPgConnection {
 public:
  // Connects; throws TPgError when the URI is malformed (without libpq's
  // words, which repeat it), the server is away or refuses the login (with
  // libpq's, unless they hold a value of the setting that is not shown).
  explicit TPgConnection(const std::string& uri);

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
  // libpq's message as one line, withheld when it holds a hidden value.
  std::string Told(const char* message) const;

  std::vector<std::string> hidden_;  // the setting's values never shown (PgHiddenValues)
  TPgConnectionHandle conn_;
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
