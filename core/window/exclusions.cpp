#include "core/window/exclusions.h"

#include <array>
#include <unordered_set>

namespace tovik {
namespace {

constexpr std::string_view kPasswordManager = "password manager";
constexpr std::string_view kKeyringManager = "keyring manager";
constexpr std::string_view kMail = "mail";
constexpr std::string_view kMessaging = "messaging";

// macOS bundle identifiers first, then Linux WM_CLASS class names, then Linux app ids
// (Wayland app ids, desktop file and Flatpak ids, as GNOME's systemd scopes carry them). Toolkits derive the
// class differently (Qt: the application name; GTK: the program name with its first
// letter upper-cased; Electron: the product name), and packaged builds differ, so an
// application is listed under each spelling its windows are known to carry.
constexpr std::array kExcludedApplications = {
    // macOS
    ExcludedApplication{"com.1password.1password", "1Password 8", kPasswordManager},
    ExcludedApplication{"com.agilebits.onepassword7", "1Password 7", kPasswordManager},
    ExcludedApplication{"com.apple.keychainaccess", "Keychain Access", kKeyringManager},
    ExcludedApplication{"com.apple.mail", "Mail", kMail},
    ExcludedApplication{"com.apple.MobileSMS", "Messages", kMessaging},
    ExcludedApplication{"com.lastpass.lastpassmacdesktop", "LastPass", kPasswordManager},
    ExcludedApplication{"com.bitwarden.desktop", "Bitwarden", kPasswordManager},
    // Linux: password managers
    ExcludedApplication{"KeePassXC", "KeePassXC", kPasswordManager},
    ExcludedApplication{"keepassxc", "KeePassXC", kPasswordManager},
    ExcludedApplication{"KeePass2", "KeePass 2", kPasswordManager},
    ExcludedApplication{"keepass2", "KeePass 2", kPasswordManager},
    ExcludedApplication{"1Password", "1Password", kPasswordManager},
    ExcludedApplication{"1password", "1Password", kPasswordManager},
    ExcludedApplication{"Bitwarden", "Bitwarden", kPasswordManager},
    ExcludedApplication{"bitwarden", "Bitwarden", kPasswordManager},
    ExcludedApplication{"Enpass", "Enpass", kPasswordManager},
    ExcludedApplication{"Secrets", "Secrets (GNOME)", kPasswordManager},
    ExcludedApplication{"secrets", "Secrets (GNOME)", kPasswordManager},
    // Linux: keyring managers
    ExcludedApplication{"Seahorse", "Passwords and Keys (GNOME)", kKeyringManager},
    ExcludedApplication{"seahorse", "Passwords and Keys (GNOME)", kKeyringManager},
    ExcludedApplication{"kwalletmanager5", "KDE Wallet Manager", kKeyringManager},
    ExcludedApplication{"kwalletmanager", "KDE Wallet Manager", kKeyringManager},
    // Linux: mail clients
    ExcludedApplication{"thunderbird", "Thunderbird", kMail},
    ExcludedApplication{"Thunderbird", "Thunderbird", kMail},
    ExcludedApplication{"Evolution", "Evolution", kMail},
    ExcludedApplication{"evolution", "Evolution", kMail},
    ExcludedApplication{"Geary", "Geary", kMail},
    ExcludedApplication{"geary", "Geary", kMail},
    ExcludedApplication{"kmail", "KMail", kMail},
    ExcludedApplication{"kmail2", "KMail", kMail},
    ExcludedApplication{"kontact", "Kontact", kMail},
    ExcludedApplication{"Mailspring", "Mailspring", kMail},
    ExcludedApplication{"Claws-mail", "Claws Mail", kMail},
    ExcludedApplication{"claws-mail", "Claws Mail", kMail},
    ExcludedApplication{"Balsa", "Balsa", kMail},
    ExcludedApplication{"Sylpheed", "Sylpheed", kMail},
    // Linux: messaging
    ExcludedApplication{"Signal", "Signal", kMessaging},
    ExcludedApplication{"signal", "Signal", kMessaging},
    ExcludedApplication{"TelegramDesktop", "Telegram Desktop", kMessaging},
    ExcludedApplication{"telegram-desktop", "Telegram Desktop", kMessaging},
    ExcludedApplication{"Element", "Element", kMessaging},
    ExcludedApplication{"element", "Element", kMessaging},
    ExcludedApplication{"Whatsapp-for-linux", "WhatsApp for Linux", kMessaging},
    ExcludedApplication{"whatsapp-for-linux", "WhatsApp for Linux", kMessaging},
    ExcludedApplication{"ZapZap", "ZapZap (WhatsApp)", kMessaging},
    ExcludedApplication{"Dino", "Dino", kMessaging},
    ExcludedApplication{"Dino-im", "Dino", kMessaging},
    ExcludedApplication{"Org.gajim.Gajim", "Gajim", kMessaging},
    ExcludedApplication{"Gajim", "Gajim", kMessaging},
    ExcludedApplication{"Pidgin", "Pidgin", kMessaging},
    // Linux app ids (com.bitwarden.desktop is listed under macOS already)
    ExcludedApplication{"org.keepassxc.KeePassXC", "KeePassXC", kPasswordManager},
    ExcludedApplication{"com.1password.1Password", "1Password", kPasswordManager},
    ExcludedApplication{"org.gnome.World.Secrets", "Secrets (GNOME)", kPasswordManager},
    ExcludedApplication{"com.enpass.Enpass", "Enpass", kPasswordManager},
    ExcludedApplication{"org.gnome.seahorse.Application", "Passwords and Keys (GNOME)",
                        kKeyringManager},
    ExcludedApplication{"org.kde.kwalletmanager5", "KDE Wallet Manager", kKeyringManager},
    ExcludedApplication{"org.mozilla.Thunderbird", "Thunderbird", kMail},
    ExcludedApplication{"org.mozilla.thunderbird", "Thunderbird", kMail},
    ExcludedApplication{"net.thunderbird.Thunderbird", "Thunderbird", kMail},
    ExcludedApplication{"org.gnome.Evolution", "Evolution", kMail},
    ExcludedApplication{"org.gnome.Geary", "Geary", kMail},
    ExcludedApplication{"org.kde.kmail2", "KMail", kMail},
    ExcludedApplication{"com.getmailspring.Mailspring", "Mailspring", kMail},
    ExcludedApplication{"org.claws_mail.Claws-Mail", "Claws Mail", kMail},
    ExcludedApplication{"org.signal.Signal", "Signal", kMessaging},
    ExcludedApplication{"org.telegram.desktop", "Telegram Desktop", kMessaging},
    ExcludedApplication{"im.riot.Riot", "Element", kMessaging},
    ExcludedApplication{"im.dino.Dino", "Dino", kMessaging},
    ExcludedApplication{"org.gajim.Gajim", "Gajim", kMessaging},
    ExcludedApplication{"im.pidgin.Pidgin", "Pidgin", kMessaging},
    ExcludedApplication{"com.rtosta.zapzap", "ZapZap (WhatsApp)", kMessaging},
    ExcludedApplication{"com.github.eneshecan.WhatsAppForLinux", "WhatsApp for Linux", kMessaging},
};

const std::unordered_set<std::string_view>& excludedBundleIds() {
    // Built once, thread-safely, on first use; read without locks afterwards.
    static const std::unordered_set<std::string_view> ids = [] {
        std::unordered_set<std::string_view> set;
        for (const auto& entry : kExcludedApplications) set.insert(entry.identifier);
        return set;
    }();
    return ids;
}

}  // namespace

std::span<const ExcludedApplication> excludedApplications() { return kExcludedApplications; }

bool isExcluded(const std::optional<std::string>& bundleIdentifier) {
    return !bundleIdentifier || excludedBundleIds().contains(*bundleIdentifier);
}

bool isExcludedWindow(const CaptureWindow& window) {
    if (!window.owningApplication) return true;
    return isExcluded(window.owningApplication->bundleIdentifier);
}

}  // namespace tovik
