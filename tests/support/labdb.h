/*
 * Builds a fresh SQLite database file for one test in a temporary folder. It works through a named
 * connection whose name is a new UUID, so several fixtures can exist in one process. The
 * constructor opens the file, switches it to WAL, runs each statement of the demo schema and seeds
 * the pool parameters. Every statement goes through exec(), which clears ok() on a failure, and
 * later statements cannot set it again. The set* helpers empty a counted table and refill it with
 * n generated rows. The destructor closes and removes the named connection.
 */
#pragma once
// A laboratory database in a temporary SQLite file, built from the demo
// schema, with small helpers to set what the monitors count.

#include "db/connectionsettings.h"
#include "laboratory.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

namespace hvi {

class LabDb
{
public:
    LabDb() : m_connection(QUuid::createUuid().toString())
    {
        m_path = m_dir.filePath(QStringLiteral("lab.db"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        // m_ok starts false and is set only here, from open(); every later step can only lower it.
        m_ok = db.open();
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        const QStringList schema = demo::splitStatements(demo::schemaText());
        // An empty schema text leaves ok() false even though no statement failed.
        m_ok = m_ok && !schema.isEmpty();
        for (const QString &statement : schema)
            exec(statement);
        exec(QStringLiteral("INSERT INTO \"v$parameter\" VALUES ('processes', '300'), ('sessions', '472')"));
    }
    ~LabDb()
    {
        QSqlDatabase::database(m_connection).close();
        QSqlDatabase::removeDatabase(m_connection);
    }

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] ConnectionSettings settings() const
    {
        ConnectionSettings s;
        s.driver = QStringLiteral("QSQLITE");
        s.database = m_path;
        return s;
    }

    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        if (!q.exec(sql)) {
            qWarning("fixture statement failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            m_ok = false;
            return false;
        }
        return true;
    }

    // Replaces the rows of a counted table with n rows.
    void setProcesses(int n) { fill(QStringLiteral("\"v$process\""), QStringLiteral("pid, program"), n); }
    void setSessions(int n) { fill(QStringLiteral("\"v$session\""), QStringLiteral("sid, program"), n); }
    void setPendingChecks(int n)
    {
        exec(QStringLiteral("DELETE FROM b_ctn_autolot"));
        // A recursive CTE counts i from 1 to n. Without the WHERE %1 > 0 guard, n = 0 would still
        // insert the anchor row 1. For n = 3 the lots LOT1, LOT2 and LOT3 are inserted.
        exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                            "INSERT INTO b_ctn_autolot SELECT i, 'LOT' || i, '2026-12-13', 1 FROM k WHERE %1 > 0")
                 .arg(n));
        // Lots already checked never count.
        exec(QStringLiteral("INSERT INTO b_ctn_autolot VALUES (100000, 'DONE', '2026-12-13', 0)"));
    }

private:
    void fill(const QString &table, const QString &columns, int n)
    {
        exec(QStringLiteral("DELETE FROM %1").arg(table));
        // Uses the same generator as setPendingChecks. Each row gets i in the first listed column
        // and a fixed text in the second, and n = 0 leaves the table empty.
        exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                            "INSERT INTO %2 (%3) SELECT i, 'oracle' FROM k WHERE %1 > 0")
                 .arg(n)
                 .arg(table, columns));
    }

    QTemporaryDir m_dir;
    QString m_connection;
    QString m_path;
    bool m_ok = false;
};

} // namespace hvi
