/*
 * Turns a DeviceCard into what a screen reader says: a name, a longer description, and the actions
 * the card offers. joined drops empty parts before joining with ", ", so a card missing a user,
 * host or ping leaves no stray commas. The action names are the shared constants the row's
 * accessibility interface compares against.
 */
#include "screens/devices/device_card_speech.h"

namespace halvex::DeviceCardSpeech {

namespace {

QString joined(const QStringList& parts)
{
    QStringList present;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            present << part;
        }
    }
    return present.join(QStringLiteral(", "));
}

QString pingWords(const std::optional<PingStatus>& ping, const std::optional<int>& averageMs)
{
    if (!ping) {
        return {};
    }
    // A pending ping, like no ping at all, adds nothing to the description.
    switch (*ping) {
    case PingStatus::pinging:
        return QStringLiteral("checking reachability");
    case PingStatus::success:
        return averageMs ? QStringLiteral("reachable, %1 ms").arg(*averageMs) : QStringLiteral("reachable");
    case PingStatus::failed:
        return QStringLiteral("unreachable");
    case PingStatus::pending:
        break;
    }
    return {};
}

} // namespace

QString name(const DeviceCard& card)
{
    // A missing address becomes an empty part, which joined then drops.
    QStringList parts{card.title, card.addressLine.value_or(QString())};
    if (card.tunnelPill) {
        parts << card.tunnelPill->text;
    }
    if (card.showsSwitch) {
        parts << (card.allowed ? QStringLiteral("allowed") : QStringLiteral("blocked"));
    }
    return joined(parts);
}

QString description(const DeviceCard& card)
{
    QStringList roles;
    for (const DeviceCardRules::Badge& badge : card.badges) {
        roles << badge.text;
    }
    // The roles are joined into one part first, so an empty badge list adds nothing while several
    // roles read as one list.
    return joined({roles.join(QStringLiteral(", ")),
                   card.user ? u"user " + *card.user : QString(),
                   card.publicHost ? u"public host " + *card.publicHost : QString(),
                   card.staticHostLine ? u"static host " + *card.staticHostLine : QString(),
                   pingWords(card.ping, card.averagePingMs)});
}

QStringList actions(const DeviceCard& card)
{
    QStringList names;
    if (card.copyTarget) {
        names << QString::fromLatin1(copyAction);
    }
    // The offered action is the one that changes the state: an allowed device offers Block, a
    // blocked one Allow.
    if (card.showsSwitch && card.switchEnabled) {
        names << QString::fromLatin1(card.allowed ? blockAction : allowAction);
    }
    return names;
}

} // namespace halvex::DeviceCardSpeech
