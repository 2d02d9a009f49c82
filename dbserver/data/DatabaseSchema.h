#pragma once
// The base schema of the main database (NidoraCore.sqlite) and of the metering database
// (NCMetering.sqlite), for a data folder that has none yet. DatabaseSchema.cpp explains which
// tables and columns belong here and which the start-up upgrade adds to older databases.
#include <string>

namespace nc {

class TSQLiteDatabase;

// The two files in the data folder.
std::string MainDatabaseFileName();
std::string MeteringDatabaseFileName();

// Every statement of each database's schema (tables, views, indexes and built-in rows) as one
// script; each statement may run again without effect.
const std::string& MainDatabaseSchemaSQL();
const std::string& MeteringDatabaseSchemaSQL();

// The CREATE TABLE IF NOT EXISTS statement of one table of the schema; raises for a name it does not
// hold. The upgrade creates the tables later versions introduced with these.
std::string MainTableSQL(const std::string& table);
std::string MeteringTableSQL(const std::string& table);

// Fills a database that holds no table yet with its whole schema, in a transaction of its own (so
// never inside another one). A database that already holds tables is left alone: it is an
// installed one, which the upgrade brings to the current schema. True when the schema was created.
bool CreateMainDatabaseTables(TSQLiteDatabase& db);
bool CreateMeteringDatabaseTables(TSQLiteDatabase& db);

// Only the indexes, for a database the upgrade has brought to the current schema (an installed
// database may lack them, and the upgrade re-creates the samples table without them).
void CreateMainDatabaseIndexes(TSQLiteDatabase& db);
void CreateMeteringDatabaseIndexes(TSQLiteDatabase& db);

// Opens (creating them 0600 when missing) both files in the folder and gives each that is new its
// schema. Meant for a first start: on an installed system a missing main database is a case for the
// restore from backup, which an empty new file would hide.
void CreateDatabases(const std::string& dataDir);

}  // namespace nc
