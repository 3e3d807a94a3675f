import { describe, expect, it } from "vitest";
import { chooseRootView } from "./rootView";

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
