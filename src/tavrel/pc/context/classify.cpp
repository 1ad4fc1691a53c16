#include "tavrel/pc/context/classify.h"

#include <algorithm>
#include <array>
#include <span>

#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::context {
namespace {

struct Category {
  std::string_view name;
  std::string_view fragments;  ///< Lower-case, with commas between them.
};

/// The first category with a fragment that occurs wins, so the order matters.
constexpr auto APP_CATEGORIES = std::to_array<Category>({
    {"browser", "chrome,chromium,firefox,edge,msedge,safari,brave,opera,vivaldi,arc"},
    {"messenger",
     "whatsapp,telegram,signal,discord,slack,teams,skype,messenger,wechat,viber,line,imessage"},
    {"editor",
     "code,vscode,visual studio code,sublime,atom,notepad,notepad++,vim,neovim,emacs,pycharm,"
     "intellij,webstorm,cursor"},
    {"terminal",
     "terminal,iterm,iterm2,cmd,powershell,windowsterminal,windows terminal,wt,alacritty,kitty,"
     "hyper,warp,gnome-terminal,konsole"},
    {"office",
     "word,winword,excel,powerpoint,powerpnt,onenote,outlook,libreoffice,pages,numbers,keynote,"
     "google docs"},
    {"file_manager", "explorer,finder,nautilus,dolphin,thunar,nemo"},
    {"media", "spotify,vlc,itunes,music,photos,preview"},
    {"ai_chat", "chatgpt,claude,copilot,bard,perplexity"},
    {"system", "settings,systempreferences,control panel,task manager,activity monitor"},
});

constexpr std::string_view WEB_AI_CHAT_FRAGMENTS = "chatgpt,claude.ai,bard.google";
constexpr std::string_view WEB_MESSENGER_FRAGMENTS =
    "web.whatsapp,web.telegram,discord.com/channels";

/// What a browser window counts as while it shows one of these sites.
constexpr auto WEB_APPS = std::to_array<Category>({
    {"ai_chat", WEB_AI_CHAT_FRAGMENTS},
    {"messenger", WEB_MESSENGER_FRAGMENTS},
});

/// Two expressions, of which the first that matches gives its group.
class TitlePatterns {
 public:
  TitlePatterns(std::string_view first, std::string_view second)
      : _patterns{Regex(first, {.ignore_case = true}), Regex(second, {.ignore_case = true})} {}

  [[nodiscard]] std::string extract(std::string_view title) const {
    try {
      for (const Regex& pattern : _patterns) {
        if (const auto match = pattern.search(title)) return std::string(trim(match->groups[1]));
      }
    } catch (const std::invalid_argument&) {
      return {};  // Any web page chooses its title, and may choose one that exhausts the matcher.
    }
    return {};
  }

 private:
  std::array<Regex, 2> _patterns;
};

std::string browser_tab_in(std::string_view title) {
  static const TitlePatterns BROWSER_TITLE_PATTERNS(
      R"(^(.+?)\s*[-–—]\s*)"
      R"((?:Google Chrome|Chromium|Mozilla Firefox|Microsoft Edge|Safari|Brave|Opera|Vivaldi|Arc)$)",
      R"(^(.+?)\s*[-–—]\s*\w+\s*Browser$)");
  return BROWSER_TITLE_PATTERNS.extract(title);
}

std::string document_in(std::string_view title) {
  static const TitlePatterns EDITOR_TITLE_PATTERNS(R"(^(.+?\.[\w]+)\s*[-–—])",
                                                   R"(^(.+?\.[\w]+)\s)");
  return EDITOR_TITLE_PATTERNS.extract(title);
}

std::string chat_in(std::string_view title) {
  static const TitlePatterns MESSENGER_TITLE_PATTERNS(
      R"(^(.+?)\s*[-–—]\s*(?:WhatsApp|Telegram|Signal|Discord|Slack|Teams))",
      R"(^(?:Chat with|Conversation with)\s+(.+))");
  return MESSENGER_TITLE_PATTERNS.extract(title);
}

std::string_view web_app_tab_in(std::string_view title) {
  const std::size_t dash = title.find(" - ");
  return dash == std::string_view::npos ? title : trim(title.substr(0, dash));
}

std::string_view category_of(std::string_view text, std::span<const Category> categories) {
  const std::string lowered = to_lower(text);
  const auto occurs = [&](std::string_view fragment) { return contains(lowered, fragment); };
  for (const Category& category : categories) {
    if (std::ranges::any_of(split(category.fragments, ","), occurs)) return category.name;
  }
  return {};
}

}  // namespace

Json AppClassification::to_dict() const {
  return {{"category", category},
          {"browser_tab", browser_tab},
          {"document", document},
          {"chat_context", chat_context}};
}

AppClassification classify_app(std::string_view app_name, std::string_view window_title) {
  const std::string title = decode_lossy(std::string(window_title));
  AppClassification found{.category = std::string(category_of(app_name, APP_CATEGORIES))};
  if (found.category.empty()) found.category = category_of(title, APP_CATEGORIES);

  if (found.category == "browser") {
    const std::string_view web_app = category_of(title, WEB_APPS);
    if (web_app.empty()) {
      found.browser_tab = browser_tab_in(title);
    } else {
      found.category = web_app;
      found.browser_tab = web_app_tab_in(title);
    }
  } else if (found.category == "editor") {
    found.document = document_in(title);
  } else if (found.category == "messenger") {
    found.chat_context = chat_in(title);
  }
  return found;
}

}  // namespace tavrel::context
