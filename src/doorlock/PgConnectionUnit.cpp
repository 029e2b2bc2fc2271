#include "doorlock/PgConnectionUnit.h"

#include <libpq-fe.h>

#include <cctype>

#include "doorlock/PgSettingTextUnit.h"

namespace orv {
namespace {

// Seconds a connection attempt may take (libpq's own floor is 2).
constexpr const char* kConnectTimeoutSeconds = "2";
// Milliseconds unacknowledged data may stay on the wire before the
// connection counts as lost: a server that vanished from the network is
// found out instead of waited on.
constexpr const char* kTcpUserTimeoutMs = "3000";
// Set on the session after connecting: a statement, or a wait for another
// desk's room lock, that takes longer than this fails and its records are
// held back; an idle transaction left open by a desk that hangs gives its
// locks up.
constexpr const char* kSessionSettings =
    "set statement_timeout = 5000; set lock_timeout = 5000; set idle_in_transaction_session_timeout = 60000";

// libpq's message as one log line: its line breaks (and the tab that
// indents a hint) become single blanks.
std::string Trimmed(const char* message) {
  std::string text;
  for (const char* c = message ? message : ""; *c; ++c) {
    const bool blank = *c == '\n' || *c == '\r' || *c == '\t';
    if (!blank) text += *c;
    else if (!text.empty() && text.back() != ' ') text += ' ';
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

void TFinishConnection::operator()(pg_conn* conn) const { PQfinish(conn); }
void TClearResult::operator()(pg_result* result) const { PQclear(result); }

bool TPgError::StoreUnavailable() const {
  if (state_.size() != 5) return true;  // no answer from the server at all
  const std::string cls = state_.substr(0, 2);
  return cls == "08"                     // connection exception
         || cls == "53"                  // insufficient resources (disk full, too many connections)
         || cls == "57"                  // operator intervention: shutdown, statement time-out, cannot connect now
         || cls == "58"                  // system error (I/O)
         || cls == "40"                  // serialization failure, deadlock: try again later
         || state_ == "55P03"            // lock not available
         || state_ == "25006"            // read-only transaction (a standby)
         || state_ == "25P02";           // the transaction was already aborted
}

bool IsPostgresUri(const std::string& uri) {
  return uri.rfind("postgresql://", 0) == 0 || uri.rfind("postgres://", 0) == 0;
}

std::string RedactedUri(const std::string& uri) { return PgSettingText(uri); }

TPgConnection::TPgConnection(const std::string& uri) : hidden_(PgHiddenValues(uri)) {
  if (!IsPostgresUri(uri)) throw TPgError("not a PostgreSQL connection URI (postgresql://...): " + PgSettingText(uri), "");
  // libpq's complaint about a setting it cannot read quotes the setting,
  // password and all: it is never passed on.
  if (!PgSettingReadable(uri)) {
    throw TPgError("RecordStore 设置无法解读，不是有效的 PostgreSQL 连接地址（地址中的 % 须写成 %25）", "");
  }
  // The defaults go first: the URI, expanded from dbname, overrides them.
  const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "keepalives_idle", "application_name", "dbname",
                            nullptr};
  const char* values[] = {kConnectTimeoutSeconds, kTcpUserTimeoutMs, "10", "OrvDoorlock", uri.c_str(), nullptr};
  conn_.reset(PQconnectdbParams(keywords, values, 1));
  if (!conn_) throw TPgError("out of memory", "");
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    throw TPgError(Told(PQerrorMessage(conn_.get())), "");
  }
  // The server's notices ("relation already exists, skipping") are not for the operator.
  PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
  Exec(kSessionSettings);
}

bool TPgConnection::Ok() const { return conn_ && !broken_ && PQstatus(conn_.get()) == CONNECTION_OK; }

std::vector<TPgResult> TPgConnection::ExecPipeline(const std::vector<TQuery>& queries) {
  PGconn* const conn = conn_.get();
  failedAt_ = queries.size();
  auto lost = [this, conn] {
    broken_ = true;  // results may still be on their way: nothing else can run on it
    return TPgError(Told(PQerrorMessage(conn)), "");
  };
  if (PQenterPipelineMode(conn) != 1) throw lost();
  for (const TQuery& q : queries) {
    std::vector<const char*> params;
    for (const auto& p : q.Params) params.push_back(p ? p->c_str() : nullptr);
    if (PQsendQueryParams(conn, q.Sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                          nullptr, 0) != 1) {
      throw lost();
    }
  }
  if (PQpipelineSync(conn) != 1) throw lost();
  std::vector<TPgResult> results;
  std::optional<TPgError> failure;
  for (size_t i = 0; i < queries.size(); ++i) {
    TPgResult result(PQgetResult(conn));
    if (!result) throw lost();
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_PIPELINE_ABORTED && !failure) {
      const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      failure = TPgError(Told(PQresultErrorMessage(result.get())),
                         state && PQstatus(conn) == CONNECTION_OK ? state : "");
      failedAt_ = i;
    }
    results.push_back(std::move(result));
    // Each statement's results end with a null.
    if (TPgResult end(PQgetResult(conn)); end) throw lost();
  }
  const TPgResult sync(PQgetResult(conn));
  if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || PQexitPipelineMode(conn) != 1) throw lost();
  if (failure) throw *failure;
  return results;
}

std::string TPgConnection::Told(const char* message) const { return PgShownMessage(Trimmed(message), hidden_); }

TPgResult TPgConnection::Exec(const std::string& sql, const std::vector<const char*>& params) {
  TPgResult result(params.empty() ? PQexec(conn_.get(), sql.c_str())
                                  : PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(params.size()), nullptr,
                                                 params.data(), nullptr, nullptr, 0));
  if (!result) throw TPgError(Told(PQerrorMessage(conn_.get())), "");
  const ExecStatusType status = PQresultStatus(result.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  std::string message = Told(PQresultErrorMessage(result.get()));
  if (message.empty()) message = Told(PQerrorMessage(conn_.get()));
  // A connection lost mid-statement has no SQLSTATE of its own.
  throw TPgError(message, state && PQstatus(conn_.get()) == CONNECTION_OK ? state : "");
}

std::string ResultText(const pg_result* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return {};
  return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
}

bool ResultIsNull(const pg_result* result, int row, int column) { return PQgetisnull(result, row, column) != 0; }

int ResultRows(const pg_result* result) { return PQntuples(result); }

std::string ResultCommand(pg_result* result) { return PQcmdStatus(result); }

}  // namespace orv
