-- Schema of the record store shared by several front desks, on PostgreSQL.
-- The same two tables as Client.mdb. Create them with orv-initdb (it reads
-- [SysOption] RecordStore from Option.ini), or by hand:
--   psql "postgresql://orv@dbhost/orvdoorlock" -f Client-postgresql.sql
-- Every statement leaves what exists as it is.
-- Date-times are local time, to the millisecond.

CREATE TABLE IF NOT EXISTS T_Room (
  -- One row per room: desks insert and update it concurrently.
  RoomNo          TEXT PRIMARY KEY,
  LastCheckInTime TIMESTAMP(3)
);

CREATE TABLE IF NOT EXISTS T_IssueCardRecord (
  RegisterId      TEXT,
  CardNo          TEXT,
  RoomNo          TEXT,
  CardType        INTEGER,
  LastCheckInTime TIMESTAMP(3),
  CheckInTime     TIMESTAMP(3),
  CheckOutTime    TIMESTAMP(3),
  IsCopy          BOOLEAN,
  GuestName       TEXT,
  OpratingTime    TIMESTAMP(3)
);
-- "Which cards exist for room 0101?"
CREATE INDEX IF NOT EXISTS IX_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo, OpratingTime);
-- The records window and orv-records, newest first: only the page shown is
-- read. orv-initdb adds it to a store made without it.
CREATE INDEX IF NOT EXISTS IX_IssueCardRecord_OpratingTime ON T_IssueCardRecord(OpratingTime);
