import { describe, expect, it } from "vitest";
import { chooseRootView, earlyCommands } from "./rootView";

describe("chooseRootView", () => {
  it.each([
    ["#audience", "audience"],
    ["", "app"],
    ["#", "app"],
    ["#Audience", "app"],
    ["#audience/", "app"],
    ["#audience?x", "app"],
    ["#presenter", "app"],
  ])("%s shows the %s view", (hash, view) => {
    expect(chooseRootView(hash)).toBe(view);
  });
});

describe("earlyCommands", () => {
  it("starts the main view's argument-free start-up reads, and nothing for the audience", () => {
    expect(earlyCommands("app")).toEqual(["load_custom_themes", "take_pending_open", "load_keybindings"]);
    expect(earlyCommands("audience")).toEqual([]);
  });
});
