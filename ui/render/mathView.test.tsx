import { afterEach, describe, expect, it } from "vitest";
import { typesetter } from "../deck";
import { cleanup, render } from "../app/toolbar/testing/render";
import { actUntil } from "../testing/waitFor";
import { MathView } from "./elements";

afterEach(cleanup);

describe("maths drawn before the typesetter has loaded", () => {
  // Slides handed over whole (the audience window's) may come first.
  it("shows once the typesetter is there", async () => {
    expect(typesetter()).toBeNull();
    const { host } = render(<MathView value="x^2" display />);
    expect(host.textContent).toBe("");
    await actUntil(() => expect(host.querySelector(".katex-display")).not.toBeNull());
  });
});
