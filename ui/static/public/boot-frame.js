// Run before the page is first drawn, ahead of the page's own code: it
// gives the frame in the page's markup (#boot-frame) the colours and panel
// sizes the main view will have, so that the view replaces it without a
// change of colour or a jump. A plain script file, as the page's policy runs
// no inline script; it reads only what the view itself stores.
(function () {
  var root = document.documentElement;
  // The audience window shows a slide, not the application's frame.
  if (location.hash === "#audience") {
    root.classList.add("boot-audience");
    return;
  }
  var read = function (key) {
    try {
      var value = JSON.parse(localStorage.getItem(key));
      return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
    } catch (e) {
      return null;
    }
  };
  // As the view resolves the "uiTheme" setting: "light", "dark", or the system's preference.
  var theme = (read("wexa:settings") || {}).uiTheme;
  var dark = theme === "dark" || (theme !== "light" && !!window.matchMedia && matchMedia("(prefers-color-scheme: dark)").matches);
  root.classList.toggle("theme-light", !dark);
  // The panel row's stored sizes, which the view starts with: used only when
  // all three are there and none is collapsed to nothing, as the view does.
  var sizes = read("react-resizable-panels:wexa-main:thumb:editor:inspector");
  var names = ["thumb", "editor", "inspector"];
  var usable =
    sizes &&
    names.every(function (name) {
      return typeof sizes[name] === "number" && isFinite(sizes[name]) && sizes[name] > 0;
    });
  if (usable)
    names.forEach(function (name) {
      root.style.setProperty("--boot-" + name, String(sizes[name]));
    });
})();
