// The controls of the launcher's page, placed at fixed positions over the background. The
// page runs this text when its window is made; it returns the root control.
g_title <- TextPanel({ name = "title", pos = "20,6,400,38", textColor = 87 });
g_version <- TextPanel({ name = "version", pos = "400,14,556,34", textColor = 86 });
g_minimize <- SQButton({ name = "minimize", pos = "566,8,590,32", tooltip = "Minimize",
    normal = "min_normal.png", hover = "min_hover.png", click = "min_click.png" });
g_close <- SQButton({ name = "close", pos = "598,8,622,32", tooltip = "Close",
    normal = "close_normal.png", hover = "close_hover.png", click = "close_click.png" });

g_newsText <- TextPanel({ name = "newsText", pos = "34,66,406,296" });
g_news <- WebActiveX({ name = "news", pos = "21,53,419,307" });

g_countryLabel <- LabelPanel({ name = "countryLabel", pos = "448,60,610,80" });
local countries = [];
foreach (country in g_Country)
    countries.append(ListLabelElement({ text = country.name }));
g_country <- DropDown({ name = "country", pos = "448,82,610,106", childs = countries });
g_country.SetDropDownSize(0, 60);

g_languageLabel <- LabelPanel({ name = "languageLabel", pos = "448,114,610,134" });
local languages = [];
foreach (language in g_Language)
    languages.append(ListLabelElement({ text = language.name }));
g_languageBox <- DropDown({ name = "language", pos = "448,136,610,160", childs = languages });
g_languageBox.SetDropDownSize(0, 60);

g_zoneLabel <- LabelPanel({ name = "zoneLabel", pos = "448,172,610,192" });
g_zones <- [];
local zoneNames = Zones();
// The dialog layout moves the rectangles' bounding box to its corner: a spacer at (0, 0) keeps
// the positions as written.
local controls = [ PaddingPanel({ name = "origin", pos = "0,0,1,1" }), g_title, g_version, g_minimize, g_close, g_newsText, g_news, g_countryLabel,
    g_country, g_languageLabel, g_languageBox, g_zoneLabel ];
for (local i = 0; i < 4; i++) {
    local top = 196 + i * 26;
    local option = Option({ name = "zone" + (i + 1), pos = "448," + top + ",610," + (top + 22),
        text = i < zoneNames.len() ? zoneNames[i] : "-", enabled = i < zoneNames.len() ? "true" : "false" });
    g_zones.append(option);
    controls.append(option);
}

g_status <- TextPanel({ name = "status", pos = "20,316,620,336", textColor = 87 });
g_detail <- TextPanel({ name = "detail", pos = "20,336,376,356", textColor = 86 });
// "Pause" or "Resume" while a patch downloads; empty otherwise.
g_pause <- TextPanel({ name = "pause", pos = "380,336,440,356", textColor = 86 });
g_progress <- ProgressBar({ name = "progress", pos = "20,358,440,372" });
g_notice <- TextPanel({ name = "notice", pos = "20,378,440,414", textColor = 87 });
g_play <- SQButton({ name = "play", pos = "460,364,620,408", enabled = "false",
    normal = "play_normal.png", hover = "play_hover.png", click = "play_click.png",
    disable = "play_disable.png" });
// The play label lies over the button's image; clicks find the button first.
g_playLabel <- TextPanel({ name = "playLabel", pos = "500,376,616,400", textColor = 33,
    text = "<f 6>Play</f>" });
foreach (control in [ g_status, g_detail, g_pause, g_progress, g_notice, g_play, g_playLabel ])
    controls.append(control);

g_country.SelectItem(CurrentCountry());
g_languageBox.SelectItem(CurrentLanguage());
return DialogLayout({ name = "launcher", childs = controls });
