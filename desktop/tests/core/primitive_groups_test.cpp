// The image, tray, path and menu groups on the in-memory platform: the
// core reads and checks every argument, and only a call it allows reaches
// the platform's primitive, with what it read.
#include <fstream>

#include <gtest/gtest.h>

#include "commands/command_args.hpp"
#include "headless_fixture.hpp"

namespace {

using namespace core_tests;
using shell::Folder;
using Bytes = std::vector<std::uint8_t>;

// The smallest data that passes the core's checks; the in-memory decoder
// never looks at the pixels.
std::string png_of(std::uint32_t width, std::uint32_t height) {
  // These 16 bytes, 8 for the two sides and 21 at the end make 45 whatever the size, which is the
  // 45 the decode log shows later. Each side is written highest byte first, so 3 becomes 0, 0, 0,
  // 3.
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0});
  return shell::args::base64(b);
}
std::string jpeg_of(std::uint8_t width, std::uint8_t height) {
  // Height comes before width here, the reverse of the parameters. Each side has one byte behind a
  // zero, so 255 is the largest, and the data is 18 bytes long.
  return shell::args::base64(Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, height, 0, width, 1, 0, 0,
                                   0, 0, 0xFF, 0xD9});
}

// Every test starts with two images, a menu and a submenu already made through the page's own
// commands; the members hold the resource ids those commands returned.
class PrimitiveGroups : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // A folder left out of this map is one the user does not have. The desktop folder is missing
    // on purpose: a later test expects it to be refused.
    app->folders = {{Folder::Home, "/home/u"},        {Folder::Data, "/home/u/.local/share"},
                    {Folder::Config, "/home/u/.config"}, {Folder::Cache, "/home/u/.cache"},
                    {Folder::State, "/home/u/.local/state"}, {Folder::Temp, "/tmp"},
                    {Folder::Runtime, "/run/user/1"},    {Folder::Executable, "/opt/app"},
                    {Folder::Music, "/home/u/Musik"}};
    // One image is small enough to reach a tray icon as it is, the other has to be reduced first.
    small = ok("image.from_rgba", {{"width", 16}, {"height", 8}});
    large = ok("image.from_rgba", {{"width", 1024}, {"height", 512}});
    menu = ok("menu.create_menu", {{"items", {ok("menu.create_item", {{"text", "Eins"}})}}});
    item = ok("menu.create_item", {{"text", "Zwei"}});
    // The item now sits in this submenu, so a test that renames it changes what the submenu shows.
    submenu = ok("menu.create_submenu", {{"text", "Datei"}, {"items", {item}}});
  }

  // The tray log since the last call of this.
  std::vector<std::string> tray_news() {
    // Copies only the lines from the last seen position on. The tray log must never be cleared by
    // a test, or this start would lie past its end.
    std::vector<std::string> news(app->tray_log->begin() + std::ptrdiff_t(seen),
                                  app->tray_log->end());
    // Moved on only after the copy, so each line is handed out once and an empty result means
    // nothing new reached an icon.
    seen = app->tray_log->size();
    return news;
  }

  json small, large, menu, item, submenu;
  std::size_t seen = 0;
};

TEST_F(PrimitiveGroups, TrayCommandsReachTheIconWithWhatTheyRead) {
  // The picture goes in at 1024 x 512 and is logged as 128 x 64, an eighth of each side, so its
  // shape is kept. The number after "menu" is how many entries the menu has.
  const json tray = ok("tray.create", {{"id", "t"}, {"tooltip", "Tipp"}, {"title", "3"},
                                       {"image", large}, {"menu", menu}});
  // Pictures reach the icon reduced to what a status area shows.
  EXPECT_EQ(tray_news(), (std::vector<std::string>{"t: tooltip Tipp", "t: title 3",
                                                   "t: picture 128 64", "t: menu 1"}));
  // The cases run in order on one icon and build on each other. Attention is set before the icon
  // is hidden, so showing it again brings back "attention"; only clearing it gives "shown". A
  // tooltip left out empties the text, and a null menu takes the menu away.
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> log;
  } cases[] = {
      {"tray.set_image", {{"image", small}}, {"t: picture 16 8"}},
      {"tray.set_attention_image", {{"image", small}}, {"t: attention picture 16 8"}},
      {"tray.set_tooltip", {{"tooltip", "busy"}}, {"t: tooltip busy"}},
      {"tray.set_tooltip", json::object(), {"t: tooltip "}},
      {"tray.set_title", {{"title", "4"}}, {"t: title 4"}},
      {"tray.set_attention", {{"attention", true}}, {"t: status attention"}},
      {"tray.set_visible", {{"visible", false}}, {"t: status hidden"}},
      {"tray.set_visible", {{"visible", true}}, {"t: status attention"}},
      {"tray.set_attention", {{"attention", false}}, {"t: status shown"}},
      {"tray.set_menu", {{"menu", submenu}}, {"t: menu 1"}},
      {"tray.set_menu", {{"menu", nullptr}}, {"t: no menu"}},
      {"tray.set_menu_on_left_click", {{"menu_on_left_click", true}}, {}},
  };
  for (const auto& c : cases) {
    json args = c.args;
    // Added to a copy here, as the icon's id is known only at run time and is the same for each
    // case.
    args["tray"] = tray;
    EXPECT_EQ(ok(c.command, args), nullptr) << c.command;
    // Comparing all the news, not just searching it, also catches a command that touches the icon
    // more often than it should.
    EXPECT_EQ(tray_news(), c.log) << c.command;
  }
  EXPECT_EQ(ok("tray.get", {{"id", "t"}}), tray);
  EXPECT_EQ(ok("tray.list"), json::array({{{"id", "t"}, {"tray", tray}}}));
  ok("tray.remove", {{"id", "t"}});
  EXPECT_EQ(tray_news(), std::vector<std::string>{"t: gone"});
  EXPECT_EQ(ok("tray.list"), json::array());
  // Without an id, the core names it.
  ok("tray.create");
  // The icon made without an id is the only one left, so it is the first in the list.
  EXPECT_EQ(ok("tray.list")[0]["id"], "tray-1");
}

// The status area may be slow to say whether it shows an icon: the page
// is answered when it has, and every other call meanwhile.
TEST_F(PrimitiveGroups, TrayCreateIsAnsweredOnceTheStatusAreaHas) {
  // From here the in-memory platform holds back its answer on each new icon until answer_trays is
  // called.
  app->trays_wait = true;
  // Calls the window directly because there is no answer to unpack yet: a held call gives the text
  // "no reply". The call id 7 must come back in the late answer.
  const auto create = [&](const json& args) {
    return app->call("main", {{"id", 7}, {"name", "tray.create"}, {"args", args}});
  };
  // Takes the one reply that has come in since the last call and clears the list, so that the next
  // use can expect exactly one again. The check for an empty list is needed because a failed
  // EXPECT does not stop the test.
  const auto late = [&] {
    EXPECT_EQ(app->late_replies->size(), 1u);
    const json answer =
        app->late_replies->empty() ? json() : json::parse(app->late_replies->back());
    app->late_replies->clear();
    return answer;
  };
  EXPECT_EQ(create({{"id", "t"}, {"title", "3"}, {"menu", menu}}), "no reply");
  // An icon still waiting is neither listed nor found by its id, yet the id is taken: a second
  // create with it is refused.
  EXPECT_EQ(ok("tray.list"), json::array());
  EXPECT_EQ(ok("tray.get", {{"id", "t"}}), nullptr);
  EXPECT_EQ(error("tray.create", {{"id", "t"}}), "a tray icon with the id 't' is still being made");
  EXPECT_TRUE(tray_news().empty()) << "the core asked the icon before it was placed";
  app->answer_trays();
  const json placed = late();
  EXPECT_EQ(placed.value("id", json()), 7);
  ASSERT_TRUE(placed.value("ok", false)) << placed.dump();
  // The title and menu given at creation are held until the icon is placed and only then applied.
  EXPECT_EQ(tray_news(), (std::vector<std::string>{"t: title 3", "t: menu 1"}));
  EXPECT_EQ(ok("tray.list"), json::array({{{"id", "t"}, {"tray", placed["value"]}}}));

  // Refused, the icon goes and its id is free again.
  app->refuse_tray = "no status area here";
  EXPECT_EQ(create({{"id", "u"}}), "no reply");
  app->answer_trays();
  const json refused = late();
  EXPECT_FALSE(refused.value("ok", true));
  EXPECT_EQ(refused.value("error", json()), "no status area here");
  EXPECT_EQ(tray_news(), std::vector<std::string>{"u: gone"});
  // Without this the seven icons made next would be refused as well.
  app->refuse_tray.reset();

  // Icons still waiting count towards the bound.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(create({{"id", "w" + std::to_string(i)}}), "no reply");
  // One icon is placed and seven are waiting, so this would be the ninth. The refused one takes up
  // no place.
  EXPECT_EQ(error("tray.create", {{"id", "w7"}}),
            "there may be at most 8 tray icons; remove one that is no longer needed");
  app->answer_trays();
  EXPECT_EQ(app->late_replies->size(), 7u);
  app->late_replies->clear();
  // All seven were placed and joined the first, which fills the bound exactly.
  EXPECT_EQ(ok("tray.list").size(), 8u);
}

TEST_F(PrimitiveGroups, DecodingAndFoldersReachThePlatformWithWhatTheCoreRead) {
  const std::string png = png_of(3, 2);
  const json image = ok("image.from_bytes", {{"bytes", png}});
  ok("image.from_bytes", {{"bytes", jpeg_of(5, 4)}});
  const std::string file = ::testing::TempDir() + "primitive-groups.png";
  const auto bytes = shell::args::from_base64(png, 1000).value();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the command below reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ok("image.from_path", {{"path", file}});
  // The number is the length of the data: 45 bytes for either PNG and 18 for the JPEG. Bytes come
  // with no file name, so their format has to be told from the data itself.
  EXPECT_EQ(app->decodes,
            (std::vector<std::string>{"decode png 45", "decode jpeg 18", "decode png 45"}));
  // The image is what the decoder made.
  EXPECT_EQ(ok("image.size", {{"image", image}}), (json{{"width", 1}, {"height", 1}}));
  // The data declared 3 x 2 pixels but the stored image is the decoder's single pixel, whose four
  // bytes are returned as base64.
  EXPECT_EQ(ok("image.rgba", {{"image", image}}), "AQIDBA==");

  // Folders kept per application get its identifier appended, and logs go into a subfolder of the
  // state folder. Shared places such as home or temp come back as the platform gave them.
  struct Case {
    const char* directory;
    std::string path;
  } cases[] = {
      {"data", "/home/u/.local/share/app.example.headless"},
      {"local_data", "/home/u/.local/share/app.example.headless"},
      {"config", "/home/u/.config/app.example.headless"},
      {"cache", "/home/u/.cache/app.example.headless"},
      {"logs", "/home/u/.local/state/app.example.headless/logs"},
      {"home", "/home/u"},
      {"temp", "/tmp"},
      {"runtime", "/run/user/1"},
      {"executable", "/opt/app"},
      {"music", "/home/u/Musik"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok("path.resolve_directory", {{"directory", c.directory}}), c.path) << c.directory;
  // The extra path is tidied before it is joined, so "a/.." cancels out and only "b" is left.
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "home"}, {"path", "a/../b"}}),
            "/home/u/b");
}

TEST_F(PrimitiveGroups, MenusReachTheBarAndThePopUp) {
  ok("menu.set_app_menu", {{"rid", ok("menu.create_menu", {{"items", {submenu}}})}});
  ASSERT_TRUE(main->bar);
  ASSERT_EQ(main->bar->submenus.size(), 1u);
  EXPECT_EQ(main->bar->submenus[0].title, "Datei");
  ok("menu.set_window_list_menu", {{"rid", submenu}});
  // Zero stands for no window list menu, so any other value shows that the choice reached the
  // window.
  EXPECT_NE(main->bar_window_list, 0u);
  main->log.clear();
  ok("menu.popup", {{"rid", submenu}, {"x", 3}, {"y", 4}});
  ok("menu.popup", {{"rid", menu}});
  EXPECT_EQ(main->log, (std::vector<std::string>{"popup 1 at 3 4", "popup 1"}));
  // "Eins" belongs to the second menu popped up, so the window keeps the entries of the latest
  // one.
  EXPECT_EQ(main->popped_up[0].title, "Eins");

  // A window made later shows the page's bar from the start.
  ok("webview.create_webview_window", {{"label", "later"}});
  auto later = app->window_at("later");
  ASSERT_TRUE(later && later->bar);
  EXPECT_EQ(*later->bar, *main->bar);
  // The new window also takes over which submenu lists the windows, not only the bar itself.
  EXPECT_EQ(later->bar_window_list, main->bar_window_list);

  // A run of changes reaches the bar and a tray's menu once, when the
  // loop is idle.
  ok("tray.create", {{"id", "t"}, {"menu", submenu}});
  // Drops the lines logged by creating the icon, so that the news at the end holds only the
  // update.
  tray_news();
  main->log.clear();
  ok("menu.append", {{"rid", submenu}, {"item", ok("menu.create_item", {{"text", "Drei"}})}});
  ok("menu.set_text", {{"rid", item}, {"text", "Zwo"}});
  // Two changes were made and neither has reached the window yet; they wait for the loop.
  EXPECT_TRUE(main->log.empty());
  app->run_pending();
  // One line for both changes. The 1 counts the bar's submenus, which stayed the same, while the
  // tray's count below goes to 2 because its menu is the submenu that grew.
  EXPECT_EQ(main->log, std::vector<std::string>{"menu_bar 1"});
  EXPECT_EQ(main->bar->submenus[0].items.size(), 2u);
  EXPECT_EQ(main->bar->submenus[0].items[0].title, "Zwo");
  EXPECT_EQ(tray_news(), std::vector<std::string>{"t: menu 2"});
}

// The application has one bar, which every window shows: the page's menu
// of the active window where it gave that window one.
TEST_F(PrimitiveGroups, TheBarIsTheApplicationsAndFollowsTheActiveWindowsOwnMenu) {
  ok("menu.set_app_menu", {{"rid", ok("menu.create_menu", {{"items", {submenu}}})}});
  ok("webview.create_webview_window", {{"label", "later"}});
  auto later = app->window_at("later");
  ASSERT_TRUE(later && later->bar && app->menu_bar());
  EXPECT_EQ(*later->bar, *app->menu_bar());
  const json own = ok("menu.create_submenu", {{"text", "Ansicht"}, {"items", json::array()}});
  // Gives a menu to the window that is not active, so nothing may change until that window gets
  // the focus.
  ok("menu.set_window_menu", {{"rid", ok("menu.create_menu", {{"items", {own}}})}, {"label", "later"}});
  app->run_pending();
  // Reads the title with at(), which throws on an empty bar instead of reading past its end.
  auto titles = [](const shell::testing::HeadlessWindow& w) { return w.bar->submenus.at(0).title; };
  EXPECT_EQ(titles(*main), "Datei");
  EXPECT_EQ(app->menu_bar()->submenus.at(0).title, "Datei");

  later->set_focus();
  app->run_pending();
  EXPECT_EQ(app->menu_bar()->submenus.at(0).title, "Ansicht");
  // The main window shows the other window's menu too, since the bar is shared and follows the
  // focus.
  EXPECT_EQ(titles(*main), "Ansicht");
  EXPECT_EQ(titles(*later), "Ansicht");

  main->set_focus();
  app->run_pending();
  // The main window has no menu of its own, so the application's menu comes back, in both windows.
  EXPECT_EQ(titles(*main), "Datei");
  EXPECT_EQ(titles(*later), "Datei");
}

TEST_F(PrimitiveGroups, BadCallsAreRefusedWithTheirTextAndReachNoPrimitive) {
  // A working icon, so that the calls on it below fail for their bad argument and not for want of
  // an icon.
  const json tray = ok("tray.create", {{"id", "t"}});
  const json image = small;
  // Resource ids are given out at run time, so the expected messages have to be put together with
  // them.
  const auto rid = [](const json& id) { return std::to_string(id.get<std::uint64_t>()); };
  // The message lists every known name in alphabetical order; a directory name added to the core
  // has to be added here too.
  const std::string known =
      "cache, config, data, desktop, documents, downloads, executable, home, local_data, logs, "
      "music, pictures, public, runtime, temp, templates, videos";
  // Several cases sit just past a limit: 129 bytes of id against 128, 4097 of text against 4096.
  // The 20000 x 1 image has few pixels and fails by its side alone. Forty characters of base64 are
  // 30 of the 45 PNG bytes, so that data stops early.
  struct Case {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"tray.create", {{"id", "t"}}, "a tray icon with the id 't' already exists"},
      {"tray.create", {{"id", std::string(129, 'x')}}, "a tray icon id may have at most 128 bytes"},
      {"tray.create",
       {{"menu_on_left_click", false}},
       "on this desktop a left click on a tray icon always opens its menu"},
      {"tray.create",
       {{"title", std::string(4097, 'x')}},
       "a tray icon's text may have at most 4096 bytes, not 4097"},
      {"tray.set_tooltip",
       {{"tray", tray}, {"tooltip", std::string(5000, 'x')}},
       "a tray icon's text may have at most 4096 bytes, not 5000"},
      {"tray.set_menu", {{"tray", tray}, {"menu", item}}, "resource " + rid(item) +
                                                              " is a menu item, not a menu"},
      {"tray.set_menu", {{"tray", tray}, {"menu", image}}, "resource " + rid(image) +
                                                               " is an image, not a menu"},
      {"tray.set_image", {{"tray", tray}, {"image", menu}}, "resource " + rid(menu) +
                                                                " is a menu, not an image"},
      {"tray.set_title", {{"tray", image}, {"title", "x"}}, "resource " + rid(image) +
                                                                " is an image, not a tray icon"},
      {"tray.set_menu_on_left_click",
       {{"tray", tray}, {"menu_on_left_click", false}},
       "on this desktop a left click on a tray icon always opens its menu"},
      {"tray.remove", {{"id", "x"}}, "no tray icon with the id 'x'"},
      {"path.resolve_directory",
       {{"directory", "nowhere"}},
       "'nowhere' is not a known directory (known: " + known + ")"},
      {"path.resolve_directory", {{"directory", "desktop"}},
       "no desktop directory is set up for this user"},
      {"path.resolve_directory",
       {{"directory", "home"}, {"path", "../x"}},
       "the path '../x' leads out of its directory"},
      {"image.from_bytes",
       {{"bytes", png_of(20000, 1)}},
       "an image of 20000 x 1 pixels is larger than allowed (16777216 pixels, no side over 16384)"},
      {"image.from_bytes", {{"bytes", png_of(2, 2).substr(0, 40)}},
       "the PNG data is cut off before its end"},
      {"menu.popup", {{"rid", menu}, {"x", 3}}, "give both 'x' and 'y', or neither"},
      {"menu.popup", {{"rid", item}}, "resource " + rid(item) +
                                          " is a menu item, not a menu or submenu"},
      {"menu.set_app_menu", {{"rid", submenu}}, "resource " + rid(submenu) +
                                                    " is a submenu, not a menu"},
      {"menu.set_window_menu", {{"rid", menu}, {"label", "nope"}}, "no window labelled 'nope'"},
      {"menu.set_help_menu", {{"rid", menu}}, "resource " + rid(menu) +
                                                  " is a menu, not a submenu"},
  };
  // Setting up has already logged lines for the icon; dropping them lets the checks after the loop
  // demand empty logs.
  tray_news();
  main->log.clear();
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command;
  EXPECT_TRUE(tray_news().empty());
  // The oversized and the cut-off image were both turned down before the decoder was asked.
  EXPECT_TRUE(app->decodes.empty());
  EXPECT_TRUE(main->log.empty());

  // What the platform refuses is passed on as it says it.
  app->folders.erase(Folder::Executable);
  // Here the name is known and the argument is fine; it is the platform that has no answer, since
  // the folder was just erased.
  EXPECT_EQ(error("path.resolve_directory", {{"directory", "executable"}}),
            "the executable's directory cannot be read");
  app->refuse_tray = "no status area here";
  EXPECT_EQ(error("tray.create", {{"id", "u"}}), "no status area here");
  app->decoded = shell::fail("damaged");
  EXPECT_EQ(error("image.from_bytes", {{"bytes", png_of(2, 2)}}), "damaged");
  // The declared 2 x 2 passes the first check, so the decoder runs and returns something larger.
  // The limit is applied again to its result.
  app->decoded = shell::Pixels{20000, 1, {}};
  EXPECT_EQ(error("image.from_bytes", {{"bytes", png_of(2, 2)}}),
            "an image of 20000 x 1 pixels is larger than allowed (16777216 pixels, no side over "
            "16384)");
}

TEST_F(PrimitiveGroups, AtMostEightTrayIcons) {
  for (int i = 0; i < 8; ++i) ok("tray.create", {{"id", "t" + std::to_string(i)}});
  EXPECT_EQ(error("tray.create", {{"id", "t8"}}),
            "there may be at most 8 tray icons; remove one that is no longer needed");
  // Closing the icon by its resource id, without naming it to a tray command, frees its place as
  // well, and the id refused above can then be used.
  ok("resources.close", {{"id", ok("tray.get", {{"id", "t0"}})}});
  ok("tray.create", {{"id", "t8"}});
}

}  // namespace
