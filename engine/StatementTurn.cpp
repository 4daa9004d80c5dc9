#include "engine/StatementTurn.h"

#include "engine/HeldTables.h"

namespace varnel::engine {

StatementTurn::StatementTurn(Connection::Impl& connection, Mode mode)
    : m_(connection), mode_(mode), file_(held::fileLock(connection.key)) {
    // The file cannot be replaced while the file lock is held.
    status_ = m_.ensureCurrent();
    if (!status_) {
        file_.unlock();
        return;
    }
    if (mode_ == Mode::Exclusive)
        only_ = std::unique_lock<std::shared_mutex>(held::statementLock(m_.key));
    else
        shared_ = std::shared_lock<std::shared_mutex>(held::statementLock(m_.key));
    begin();
}

StatementTurn::~StatementTurn() {
    if (!status_) return;
    resume();  // a turn paused and not resumed (a failure between) ends as any other
    switch (effect.kind) {
        case HeldEffect::Kind::ForgetAll:
            held::forgetAll(m_.key);
            return;
        case HeldEffect::Kind::ForgetTable:
            held::forget(m_.key, effect.table);
            break;
        case HeldEffect::Kind::Keep:
            break;
    }
    settle();
}

void StatementTurn::begin() {
    // data_version first: a write between the two is then both in the file
    // the stamp is checked against and in the version settle() compares.
    version_ = m_.dataVersion();
    held::validate(m_.key, m_.path);
}

void StatementTurn::settle() {
    held::restamp(m_.key, m_.path, [this] {
        const long long now = m_.dataVersion();
        return version_ < 0 || now < 0 || now != version_;
    });
}

void StatementTurn::pause() {
    if (!only_.owns_lock()) return;
    settle();
    only_.unlock();
}

void StatementTurn::resume() {
    if (mode_ != Mode::Exclusive || only_.owns_lock()) return;
    only_.lock();
    begin();
}

FileTurn::FileTurn(const std::string& databaseKey)
    : file_(held::fileLock(databaseKey)), only_(held::statementLock(databaseKey)) {}

}  // namespace varnel::engine
