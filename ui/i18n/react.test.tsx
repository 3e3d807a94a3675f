import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider, useTranslator } from "./react";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Cancel() {
  const t = useTranslator();
  return <span>{t("common.cancel")}</span>;
}

describe("LocaleProvider", () => {
  const host = document.createElement("div");
  const root = createRoot(host);
  afterEach(() => act(() => root.render(null)));

  it("is English outside any provider and follows the locale inside one", () => {
    act(() => root.render(<Cancel />));
    expect(host.textContent).toBe("Cancel");
    act(() => root.render(<LocaleProvider locale="de"><Cancel /></LocaleProvider>));
    expect(host.textContent).toBe("Abbrechen");
    act(() => root.render(<LocaleProvider locale="sl"><Cancel /></LocaleProvider>));
    expect(host.textContent).toBe("Prekliči");
    act(() => root.render(<LocaleProvider locale="fr"><Cancel /></LocaleProvider>));
    expect(host.textContent).toBe("Cancel");
  });
});
