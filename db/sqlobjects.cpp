#include "sqlobjects.h"

#include "errors.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace hvi {

namespace {
// The client layer's text, never the connection's options or password.
QString errorText(const QSqlError &error, const QString &what)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = what;
    return text;
}
} // namespace

TSQLConnection::TSQLConnection(QObject *parent)
    : QObject(parent), m_qtName(QStringLiteral("hvi-%1").arg(quintptr(this), 0, 16))
{
}

TSQLConnection::~TSQLConnection()
{
    close();
    for (TSQLQuery *q : std::as_const(m_queries))
        q->m_connection = nullptr;
    if (QSqlDatabase::contains(m_qtName))
        QSqlDatabase::removeDatabase(m_qtName);
}

void TSQLConnection::configure(const ConnectionSettings &settings)
{
    close();
    if (QSqlDatabase::contains(m_qtName))
        QSqlDatabase::removeDatabase(m_qtName);
    m_settings = settings;
    QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, m_qtName);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    if (!settings.host.isEmpty())
        db.setHostName(settings.host);
    if (settings.port > 0)
        db.setPort(settings.port);
    QString options = settings.connectOptions;
    // The monitor only reads; an SQLite file is never created or written.
    if (settings.driver == QLatin1String("QSQLITE") && !options.contains(QLatin1String("QSQLITE_OPEN_READONLY")))
        options = options.isEmpty() ? QStringLiteral("QSQLITE_OPEN_READONLY")
                                    : options + QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    // Oracle NUMBER columns then arrive as numbers rather than texts.
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
}

QSqlDatabase TSQLConnection::database() const
{
    return QSqlDatabase::database(m_qtName, false);
}

bool TSQLConnection::connected() const
{
    return QSqlDatabase::contains(m_qtName) && database().isOpen();
}

void TSQLConnection::open()
{
    if (connected())
        return;
    if (!QSqlDatabase::contains(m_qtName))
        throw DatabaseError(QStringLiteral("No database connection is configured"));
    QSqlDatabase db = database();
    if (!db.isValid())
        throw DatabaseError(QStringLiteral("The database driver %1 is not available").arg(m_settings.driver));
    if (!db.open())
        throw DatabaseError(errorText(db.lastError(), QStringLiteral("Cannot connect to the database")));
    ++m_logons;
}

void TSQLConnection::close()
{
    for (TSQLQuery *q : std::as_const(m_queries))
        q->close();
    if (QSqlDatabase::contains(m_qtName)) {
        QSqlDatabase db = database();
        if (db.isOpen())
            db.close();
    }
}

void TSQLConnection::attach(TSQLQuery *query)
{
    if (!m_queries.contains(query))
        m_queries.append(query);
}

void TSQLConnection::detach(TSQLQuery *query)
{
    m_queries.removeAll(query);
}

TSQLQuery::TSQLQuery(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

TSQLQuery::~TSQLQuery()
{
    close();
    if (m_connection)
        m_connection->detach(this);
}

void TSQLQuery::setConnection(TSQLConnection *connection)
{
    if (connection == m_connection)
        return;
    close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

void TSQLQuery::setSql(const QString &sql)
{
    close();
    m_sql = sql;
}

void TSQLQuery::open()
{
    if (isOpen())
        return;
    if (!m_connection)
        throw DatabaseError(QStringLiteral("%1: missing SQLConnection").arg(objectName()));
    if (m_sql.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("%1: no SQL statement").arg(objectName()));
    m_connection->open();
    execute();
}

void TSQLQuery::execute()
{
    auto query = std::make_unique<QSqlQuery>(m_connection->database());
    query->setForwardOnly(true);
    if (!query->exec(m_sql))
        throw DatabaseError(errorText(query->lastError(), QStringLiteral("The statement failed")));
    if (!query->isSelect())
        throw DatabaseError(QStringLiteral("%1: the statement returns no result").arg(objectName()));
    QSqlRecord record = query->record();
    m_buffered = m_connection->settings().driver == QLatin1String("QSQLITE");
    if (m_buffered) {
        QList<QList<QVariant>> rows;
        const int columns = record.count();
        while (query->next()) {
            QList<QVariant> values;
            values.reserve(columns);
            for (int c = 0; c < columns; ++c)
                values.append(query->value(c));
            rows.append(std::move(values));
        }
        if (query->lastError().isValid())
            throw DatabaseError(errorText(query->lastError(), QStringLiteral("Fetching a row failed")));
        query->finish();
        m_rows = std::move(rows);
        m_row = 0;
        m_eof = m_rows.isEmpty();
    } else {
        m_query = std::move(query);
        m_eof = false;
    }
    m_record = record;
    m_open = true;
    if (!m_buffered)
        fetch();
    m_onFirst = true;
}

void TSQLQuery::fetch()
{
    if (m_buffered) {
        if (++m_row >= m_rows.size())
            m_eof = true;
        return;
    }
    if (m_query->next())
        return;
    m_eof = true;
    const QSqlError error = m_query->lastError();
    if (error.isValid()) {
        const QString text = errorText(error, QStringLiteral("Fetching a row failed"));
        close();
        throw DatabaseError(text);
    }
}

void TSQLQuery::close()
{
    m_query.reset();
    m_rows.clear();
    m_row = 0;
    m_open = false;
    m_record = QSqlRecord();
    m_eof = true;
    m_onFirst = false;
}

void TSQLQuery::refresh()
{
    requireOpen();
    close();
    execute();
}

void TSQLQuery::first()
{
    requireOpen();
    if (m_onFirst)
        return;
    refresh();
}

void TSQLQuery::next()
{
    requireOpen();
    if (m_eof)
        return;
    m_onFirst = false;
    fetch();
}

bool TSQLQuery::eof() const
{
    return !isOpen() || m_eof;
}

int TSQLQuery::fieldCount() const
{
    return isOpen() ? m_record.count() : 0;
}

void TSQLQuery::requireOpen() const
{
    if (!isOpen())
        throw DatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
}

QVariant TSQLQuery::field(int index) const
{
    requireOpen();
    if (index < 0 || index >= m_record.count())
        throw DatabaseError(QStringLiteral("%1: column %2 does not exist").arg(objectName()).arg(index));
    if (m_eof)
        return QVariant(m_record.field(index).metaType());
    return m_buffered ? m_rows.at(m_row).at(index) : m_query->value(index);
}

QVariant TSQLQuery::fieldByName(const QString &name) const
{
    requireOpen();
    const int index = m_record.indexOf(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return field(index);
}

QMetaType TSQLQuery::fieldType(int index) const
{
    requireOpen();
    if (index < 0 || index >= m_record.count())
        throw DatabaseError(QStringLiteral("%1: column %2 does not exist").arg(objectName()).arg(index));
    return m_record.field(index).metaType();
}

} // namespace hvi
