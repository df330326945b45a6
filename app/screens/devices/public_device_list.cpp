/*
 * Drives the device list screen from PublicDeviceListState: on each stateChanged, showState picks
 * the loading, error or content page, and within content it picks the filter field and either the
 * list or the empty card. The view works on a DeviceFilterModel over the state's model, so every
 * index it emits is mapped back to a source row before a record is read. Switch toggles go to the
 * state as allow or block by device name. Copy requests put the overlay address on the clipboard
 * and show a brief snack bar.
 */
#include "screens/devices/public_device_list.h"

#include "core/console.h"
#include "core/errors.h"

#include "platform/clipboard.h"
#include "screens/devices/device_card_delegate.h"
#include "screens/devices/device_filter_model.h"
#include "screens/devices/device_list_view.h"
#include "screens/devices/devices_cards.h"
#include "theme/gradient_text.h"
#include "theme/halvex_palette.h"
#include "theme/icon_button.h"
#include "theme/progress_ring.h"
#include "theme/text_styles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace halvex {

namespace {

// The values are m_pages indexes, so they must follow the order in which the three pages are added
// below.
enum Page
{
    loadingPage,
    errorPage,
    contentPage
};

void startDetached(QCoro::Task<void>&& task)
{
    Q_UNUSED(task);
}

// The text is taken by value so it lives across the suspension; a failure is written to the
// console and not passed on.
QCoro::Task<void> copyToClipboard(Clipboard* clipboard, QString text)
{
    try {
        QCoro::Task<void> copying = clipboard->setText(std::move(text));
        co_await std::move(copying);
    } catch (const std::exception& e) {
        consoleLine(u"[Devices] Error copying to the clipboard: " + errorText(e));
    }
}

} // namespace

PublicDeviceList::PublicDeviceList(PublicDeviceListState::Inputs inputs,
                                   PublicDeviceListState::Options options,
                                   Actions actions,
                                   QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_state(new PublicDeviceListState(std::move(inputs), std::move(options), this))
    , m_filter(new DeviceFilterModel(m_state->model(), this))
    , m_pages(new QStackedWidget(this))
    , m_errorText(nullptr)
    , m_filterField(new QLineEdit(this))
    , m_listOrEmpty(new QStackedWidget(this))
    , m_list(new DeviceListView(m_state->model(), *m_filter, this))
{
    setObjectName(QStringLiteral("publicDeviceList"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    // Loading: only the progress indicator.
    auto* loading = new QWidget(m_pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    m_loadingRing = new ProgressRing(36, 3, loading);
    m_loadingRing->setObjectName(QStringLiteral("devicesLoading"));
    m_loadingRing->setAccessibleName(QStringLiteral("Loading devices"));
    m_loadingRing->setColor(palette::color(palette::accentPink));
    loadingLayout->addWidget(m_loadingRing, 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    // Error card with "Retry".
    DevicesErrorCard errorCard = createDevicesErrorCard(m_pages);
    m_errorText = errorCard.message;
    m_retry = errorCard.retry;
    m_pages->addWidget(errorCard.page);

    // Header, filter field, then the list or the empty card.
    auto* content = new QWidget(m_pages);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    auto* title = new GradientText(QStringLiteral("Tessarine Devices"), TextStyle::headlineSmall, content);
    title->setObjectName(QStringLiteral("devicesTitle"));
    m_refresh = new IconButton(MaterialIcon::refresh, content);
    m_refresh->setObjectName(QStringLiteral("devicesRefresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setIconColor(palette::color(palette::white));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_filterField->setObjectName(QStringLiteral("devicesFilter"));
    m_filterField->setPlaceholderText(QStringLiteral("Filter by name, address or user"));
    m_filterField->setAccessibleName(QStringLiteral("Filter devices"));
    m_filterField->setClearButtonEnabled(true);
    m_filterField->setMinimumHeight(40);
    m_filterField->setFont(themeFont(TextStyle::bodyMedium));
    m_filterField->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 77); color: white;"
                                                " border: 1px solid rgba(255, 255, 255, 31); border-radius: 12px;"
                                                " padding: 0 12px; }"
                                                "QLineEdit:focus { border: 2px solid rgba(255, 255, 255, 230);"
                                                " padding: 0 11px; }"));
    // The field stays hidden until showState sees more rows than filterThreshold.
    m_filterField->setVisible(false);
    column->addWidget(m_filterField);

    // Index 0 is the empty card and index 1 is the list; showState picks between them by row
    // count.
    m_listOrEmpty->addWidget(createNoDevicesCard(m_listOrEmpty));
    m_listOrEmpty->addWidget(m_list);
    column->addWidget(m_listOrEmpty, 1);
    m_pages->addWidget(content);

    // Tab follows the screen: the refresh icon and the filter before the cards.
    QWidget::setTabOrder(m_refresh, m_filterField);
    QWidget::setTabOrder(m_filterField, m_list);

    connect(m_refresh, &IconButton::clicked, this, &PublicDeviceList::refresh);
    connect(
        errorCard.retry, &QAbstractButton::clicked, this, [this] { startDetached(m_state->_fetchPublicDevices()); });
    connect(m_filterField, &QLineEdit::textChanged, m_filter, &DeviceFilterModel::setFilterText);
    connect(m_state, &PublicDeviceListState::stateChanged, this, &PublicDeviceList::showState);
    connect(m_list, &DeviceListView::switchToggled, this, [this](const QModelIndex& index, bool on) {
        // The index belongs to the filter model, so reading the record needs the source row;
        // devices without a name cannot be toggled.
        const QModelIndex source = m_filter->mapToSource(index);
        if (const std::optional<QString> name = DeviceCardRules::name(m_state->model().recordAt(source.row()))) {
            m_state->setDeviceAllowed(*name, on);
        }
    });
    connect(m_list, &DeviceListView::copyRequested, this, &PublicDeviceList::copyAddress);

    // The first page is set from the state as it is before start is called.
    showState();
    m_state->start();
}

PublicDeviceList::~PublicDeviceList() = default;

void PublicDeviceList::refresh()
{
    // A fetch under way shows its progress ring; a second one waits for it.
    if (!m_state->loading()) {
        startDetached(m_state->_fetchPublicDevices());
    }
}

bool PublicDeviceList::focusFilter()
{
    // A hidden field gives false and leaves the focus where it is.
    if (!m_filterField->isVisible()) {
        return false;
    }
    m_filterField->setFocus(Qt::ShortcutFocusReason);
    m_filterField->selectAll();
    return true;
}

void PublicDeviceList::showState()
{
    // Loading takes precedence over an error, and an error over the content.
    if (m_state->loading()) {
        showPage(loadingPage);
        return;
    }
    if (const std::optional<QString>& error = m_state->errorText()) {
        m_errorText->setText(*error);
        showPage(errorPage);
        return;
    }
    const int count = m_state->model().rowCount();
    m_filterField->setVisible(count > filterThreshold);
    // A hidden filter is also emptied, so no text the user cannot see keeps rows out of the list.
    if (count <= filterThreshold && !m_filterField->text().isEmpty()) {
        m_filterField->clear();
    }
    m_listOrEmpty->setCurrentIndex(count > 0 ? 1 : 0);
    showPage(contentPage);
}

void PublicDeviceList::showPage(int page)
{
    // Showing the current page again changes nothing, the focus included.
    if (m_pages->currentIndex() == page) {
        return;
    }
    // A page that goes with the focus in it would hand the focus on to
    // whatever comes next in the window. It waits on the progress ring while
    // the list loads and comes back where it was, or to the page's first
    // control, when the list or the error shows.
    const QWidget* focused = QApplication::focusWidget();
    const bool focusInside = focused != nullptr && m_pages->currentWidget()->isAncestorOf(focused);
    // The return point is remembered only when leaving the content page, so a load followed by an
    // error still brings the focus back to where the user was in the list.
    if (focusInside && m_pages->currentIndex() == contentPage) {
        m_focusReturn = const_cast<QWidget*>(focused);
    }
    m_pages->setCurrentIndex(page);
    // When the focus is elsewhere in the window, pages change without touching it.
    if (!focusInside) {
        return;
    }
    switch (page) {
    case loadingPage:
        m_loadingRing->setFocus(Qt::OtherFocusReason);
        break;
    case errorPage:
        m_retry->setFocus(Qt::OtherFocusReason);
        break;
    default:
        // The remembered widget is used only if it is visible again, since the filter field may
        // have been hidden by a shorter list; otherwise the refresh button takes the focus.
        if (m_focusReturn && m_focusReturn->isVisible()) {
            m_focusReturn->setFocus(Qt::OtherFocusReason);
        } else {
            m_refresh->setFocus(Qt::OtherFocusReason);
        }
        break;
    }
}

void PublicDeviceList::copyAddress(const QModelIndex& index)
{
    const QModelIndex source = m_filter->mapToSource(index);
    // The address is read from the record itself, not from the card's copyTarget.
    const std::optional<QString> ip = DeviceCardRules::overlayAddress(m_state->model().recordAt(source.row()));
    if (!ip) {
        return;
    }
    // The clipboard and the snack bar are each optional and used independently.
    if (m_actions.clipboard) {
        startDetached(copyToClipboard(m_actions.clipboard, *ip));
    }
    if (m_actions.showBriefSnackBar) {
        m_actions.showBriefSnackBar(u"IP copied: " + *ip);
    }
}

} // namespace halvex
