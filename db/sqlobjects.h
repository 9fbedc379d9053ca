#pragma once
// The connection and statement objects of the data module, over Qt SQL.
//
// They keep the semantics the monitors are written against: a statement
// object opens its connection on demand, replacing its text always closes it,
// rows are read forward only, and closing the connection first closes every
// statement object that is open on it.
//
// SQLite keeps a connection on one read snapshot for as long as any of its
// statements is unfinished, and the monitors leave their queries open between
// ticks. So that every open sees the data as it is now (as each Oracle
// statement does), an SQLite result is read whole at the open and the
// statement finished at once; the object then walks the rows it holds.

#include "connectionsettings.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QVariant>
#include <memory>

class QSqlQuery;

namespace hvi {

class TSQLQuery;

class TSQLConnection : public QObject
{
    Q_OBJECT
public:
    explicit TSQLConnection(QObject *parent = nullptr);
    ~TSQLConnection() override;

    // Sets driver, database, user and password for the next logon; closes
    // the connection first.
    void configure(const ConnectionSettings &settings);
    [[nodiscard]] const ConnectionSettings &settings() const { return m_settings; }

    [[nodiscard]] bool connected() const;
    // Logs on; raises DatabaseError on failure.
    void open();
    // Closes every statement object open on the connection, then logs off.
    void close();

    // Successful logons since creation (for tests and the benchmark).
    [[nodiscard]] int logonCount() const { return m_logons; }

    [[nodiscard]] QSqlDatabase database() const;

    // Names kept from the original configuration; nothing looks them up.
    QString connectionName;
    QString driverName;
    QString getDriverFunc;
    QString libraryName;
    QString vendorLib;
    bool loginPrompt = false;

private:
    friend class TSQLQuery;
    void attach(TSQLQuery *query);
    void detach(TSQLQuery *query);

    QString m_qtName;
    ConnectionSettings m_settings;
    QList<TSQLQuery *> m_queries;
    int m_logons = 0;
};

class TSQLQuery : public QObject
{
    Q_OBJECT
public:
    explicit TSQLQuery(const QString &name, QObject *parent = nullptr);
    ~TSQLQuery() override;

    void setConnection(TSQLConnection *connection);
    [[nodiscard]] TSQLConnection *connection() const { return m_connection; }

    [[nodiscard]] const QString &sql() const { return m_sql; }
    // Replaces the statement; closes the object even when the text is unchanged.
    void setSql(const QString &sql);

    [[nodiscard]] bool isOpen() const { return m_open; }
    // Connects first when the connection is down, executes the statement and
    // stands on the first row (or at end-of-data). Raises DatabaseError.
    void open();
    void close();
    // Executes the statement again and stands on its first row.
    void refresh();

    // Back to the first row; re-executes unless already there.
    void first();
    void next();
    [[nodiscard]] bool eof() const;

    [[nodiscard]] int fieldCount() const;
    // The value of a column of the current row; NULL at end-of-data. Raises
    // DatabaseError when the object is closed or the column does not exist.
    [[nodiscard]] QVariant field(int index) const;
    [[nodiscard]] QVariant fieldByName(const QString &name) const;
    // The column's type as the driver declares it (also without rows).
    [[nodiscard]] QMetaType fieldType(int index) const;

private:
    friend class TSQLConnection;
    void execute();
    void fetch();
    void requireOpen() const;

    TSQLConnection *m_connection = nullptr;
    QString m_sql;
    std::unique_ptr<QSqlQuery> m_query; // streaming results only
    QList<QList<QVariant>> m_rows;      // buffered results only
    qsizetype m_row = 0;
    bool m_buffered = false;
    bool m_open = false;
    QSqlRecord m_record;
    bool m_eof = true;
    bool m_onFirst = false;
};

} // namespace hvi
