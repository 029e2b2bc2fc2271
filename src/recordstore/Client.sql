-- Schema of Client.mdb, the door-lock interface's own database.
-- Create an empty database with:  sqlite3 Client.mdb < Client.sql
-- Date-times are TEXT 'YYYY-MM-DD HH:MM:SS.SSS' in local time.

CREATE TABLE IF NOT EXISTS T_Room (
  RoomNo          TEXT,
  LastCheckInTime TEXT
);
-- Every copy card looks its room up by RoomNo.
CREATE INDEX IF NOT EXISTS IX_Room_RoomNo ON T_Room(RoomNo);

CREATE TABLE IF NOT EXISTS T_IssueCardRecord (
  RegisterId      TEXT,
  CardNo          TEXT,
  RoomNo          TEXT,
  CardType        INTEGER,
  LastCheckInTime TEXT,
  CheckInTime     TEXT,
  CheckOutTime    TEXT,
  IsCopy          INTEGER,
  GuestName       TEXT,
  OpratingTime    TEXT
);
-- The records listing (工具 → 发卡记录, orv-records) reads newest first, and
-- by room; the program adds these to an older file when it opens it.
CREATE INDEX IF NOT EXISTS IX_IssueCardRecord_OpratingTime ON T_IssueCardRecord(OpratingTime);
CREATE INDEX IF NOT EXISTS IX_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo, OpratingTime);
