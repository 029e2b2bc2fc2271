#include "recordstore/PgConnectionUnit.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

#include "recordstore/PgSettingTextUnit.h"

namespace orv {
namespace {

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

// Whether text holds a '%' that does not begin a %XX escape.
bool HasBarePercent(const std::string& text) {
  for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return true;
    }
  }
  return false;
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

TPgConnection::TPgConnection(const std::string& uri, TPgClock::time_point deadline)
    : hidden_(PgHiddenValues(uri)), deadline_(deadline) {
  Connect(uri);
}

TPgConnection::TPgConnection(const std::string& uri, std::chrono::milliseconds callTimeout)
    : hidden_(PgHiddenValues(uri)), callTimeout_(callTimeout) {
  Connect(uri);
}

void TPgConnection::BeginCall() {
  callDeadline_ = deadline_;
  if (callTimeout_.count() > 0) callDeadline_ = std::min(callDeadline_, TPgClock::now() + callTimeout_);
}

void TPgConnection::Connect(const std::string& uri) {
  BeginCall();
  if (!IsPostgresUri(uri)) throw TPgError("not a PostgreSQL connection URI (postgresql://...): " + PgSettingText(uri), "");
  // libpq's complaint about a setting it cannot read quotes the setting,
  // password and all: it is never passed on.
  if (!PgSettingReadable(uri)) {
    // A '%' in a password, not written %25, is what most often makes it
    // unreadable; for any other fault that advice would mislead.
    throw TPgError(std::string("RecordStore 设置无法解读，不是有效的 PostgreSQL 连接地址") +
                       (HasBarePercent(uri) ? "（地址中的 % 须写成 %25）" : ""),
                   "");
  }
  // The defaults go first: the URI, expanded from dbname, overrides them.
  // The client encoding comes after it: names go to the server as the
  // UTF-8 they are, whatever the URI or the environment says.
  const char* keywords[] = {"tcp_user_timeout", "keepalives_idle", "application_name", "dbname", "client_encoding",
                            nullptr};
  const char* values[] = {kTcpUserTimeoutMs, "10", "OrvDoorlock", uri.c_str(), "UTF8", nullptr};
  conn_.reset(PQconnectStartParams(keywords, values, 1));
  if (!conn_) throw TPgError("out of memory", "");
  PGconn* const conn = conn_.get();
  // libpq's connect_timeout does not apply to a connection made this way:
  // the deadline is ours, and covers the whole start-up (TLS, login).
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    if (!Wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT)) throw TimedOut();
    state = PQconnectPoll(conn);
  }
  if (PQstatus(conn) != CONNECTION_OK) throw TPgError(Told(PQerrorMessage(conn)), "");
  if (PQsetnonblocking(conn, 1) != 0) throw Lost();
  // The server's notices ("relation already exists, skipping") are not for the operator.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  // A database in another encoding (EUC_CN, LATIN1, SQL_ASCII) cannot hold
  // every guest's name: the server would refuse those records, or store
  // bytes nobody can read back.
  const char* encoding = PQparameterStatus(conn, "server_encoding");
  if (!encoding || std::string(encoding) != "UTF8") {
    broken_ = true;
    throw TPgError(std::string("数据库 ") + (PQdb(conn) ? PQdb(conn) : "") + " 的编码是 " + (encoding ? encoding : "未知") +
                       ", 不是 UTF8, 无法保存所有字符: 请用 UTF8 编码建库 (createdb --encoding=UTF8 --template=template0)",
                   "", TPgError::TFault::NotUtf8);
  }
  ExecInCall(kSessionSettings, {});  // part of connecting, within its deadline
}

bool TPgConnection::Ok() const { return conn_ && !broken_ && PQstatus(conn_.get()) == CONNECTION_OK; }

bool TPgConnection::Wait(short events) const {
  const int fd = PQsocket(conn_.get());
  if (fd < 0) return true;  // no socket: libpq's next call says why
  for (;;) {
    int timeoutMs = -1;
    if (callDeadline_ != kNoDeadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(callDeadline_ - TPgClock::now()).count();
      if (left <= 0) return false;
      timeoutMs = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, timeoutMs);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return true;  // let libpq find the fault
  }
}

TPgError TPgConnection::Lost() {
  broken_ = true;  // results may still be on their way: nothing else can run on it
  return TPgError(Told(PQerrorMessage(conn_.get())), "");
}

TPgError TPgConnection::TimedOut() {
  broken_ = true;  // an answer may still come: the connection is given up
  return TPgError("服务器没有在时限内应答", "", TPgError::TFault::TimedOut);
}

void TPgConnection::Flush() {
  for (;;) {
    const int rc = PQflush(conn_.get());
    if (rc == 0) return;
    if (rc < 0) throw Lost();
    // The server may be sending while we are: take that in, or both sides wait.
    if (!Wait(POLLOUT | POLLIN)) throw TimedOut();
    if (PQconsumeInput(conn_.get()) != 1) throw Lost();
  }
}

TPgResult TPgConnection::NextResult() {
  while (PQisBusy(conn_.get())) {
    if (!Wait(POLLIN)) throw TimedOut();
    if (PQconsumeInput(conn_.get()) != 1) throw Lost();
  }
  return TPgResult(PQgetResult(conn_.get()));
}

std::vector<TPgResult> TPgConnection::ExecPipeline(const std::vector<TQuery>& queries) {
  PGconn* const conn = conn_.get();
  BeginCall();
  failedAt_ = queries.size();
  if (!Ok() || PQenterPipelineMode(conn) != 1) throw Lost();
  for (const TQuery& q : queries) {
    std::vector<const char*> params;
    for (const auto& p : q.Params) params.push_back(p ? p->c_str() : nullptr);
    if (PQsendQueryParams(conn, q.Sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                          nullptr, 0) != 1) {
      throw Lost();
    }
  }
  if (PQpipelineSync(conn) != 1) throw Lost();
  Flush();
  std::vector<TPgResult> results;
  std::optional<TPgError> failure;
  for (size_t i = 0; i < queries.size(); ++i) {
    TPgResult result = NextResult();
    if (!result) throw Lost();
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_PIPELINE_ABORTED && !failure) {
      const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      failure = TPgError(Told(PQresultErrorMessage(result.get())),
                         state && PQstatus(conn) == CONNECTION_OK ? state : "");
      failedAt_ = i;
    }
    results.push_back(std::move(result));
    // Each statement's results end with a null.
    if (TPgResult end = NextResult(); end) throw Lost();
  }
  const TPgResult sync = NextResult();
  if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || PQexitPipelineMode(conn) != 1) throw Lost();
  if (failure) throw *failure;
  return results;
}

std::string TPgConnection::Told(const char* message) const { return PgShownMessage(Trimmed(message), hidden_); }

TPgResult TPgConnection::Exec(const std::string& sql, const std::vector<const char*>& params) {
  BeginCall();
  return ExecInCall(sql, params);
}

TPgResult TPgConnection::ExecInCall(const std::string& sql, const std::vector<const char*>& params) {
  PGconn* const conn = conn_.get();
  if (!conn || broken_) throw Lost();
  const int sent = params.empty() ? PQsendQuery(conn, sql.c_str())
                                  : PQsendQueryParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                                      params.data(), nullptr, nullptr, 0);
  if (sent != 1) throw Lost();
  Flush();
  // Several statements in one text give one result each: the last is the
  // answer, the first failure the error.
  TPgResult last;
  std::optional<TPgError> failure;
  while (TPgResult result = NextResult()) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failure) {
      const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      std::string message = Told(PQresultErrorMessage(result.get()));
      if (message.empty()) message = Told(PQerrorMessage(conn));
      // A connection lost mid-statement has no SQLSTATE of its own.
      failure = TPgError(message, state && PQstatus(conn) == CONNECTION_OK ? state : "");
    }
    last = std::move(result);
  }
  if (failure) throw *failure;
  if (!last) throw Lost();
  return last;
}

std::string ResultText(const pg_result* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return {};
  return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
}

bool ResultIsNull(const pg_result* result, int row, int column) { return PQgetisnull(result, row, column) != 0; }

int ResultRows(const pg_result* result) { return PQntuples(result); }

std::string ResultCommand(pg_result* result) { return PQcmdStatus(result); }

}  // namespace orv
