"use strict";
// The report of a comparison: every picture shown at a whole multiple of its size, the slider
// of each pair, the filters by change and width, the masks, the theme and the keys.
(() => {
  const cards = Array.from(document.querySelectorAll(".card"));
  const boxes = Array.from(document.querySelectorAll("#changes input"));
  const width = document.getElementById("width");
  const shown = document.getElementById("shown");
  const masks = document.getElementById("masks");
  const theme = document.getElementById("theme");
  const most = 192;

  // The new picture from the left up to the slider, the old one after it. Sizes are those the
  // pictures were given, never read back from the layout, so that a thousand pictures coming in
  // cost no layout each.
  const place = (slider) => {
    if (!slider) return;
    const stack = slider.parentElement.querySelector(".stack");
    const under = stack.querySelector(".under");
    const top = stack.querySelector(".top");
    const width = parseFloat(under.style.width) || 0;
    stack.querySelector(".over").style.width = (width * slider.value) / 100 + "px";
    top.style.width = under.style.width;
    top.style.height = under.style.height;
  };
  // Pictures at a whole multiple of their size, no larger than `most` a side where they can.
  const fit = (img) => {
    const side = Math.max(img.naturalWidth, img.naturalHeight) || 1;
    const scale = Math.max(1, Math.floor(most / side));
    img.style.width = img.naturalWidth * scale + "px";
    img.style.height = img.naturalHeight * scale + "px";
    if (img.classList.contains("under")) {
      place(img.closest(".compare").querySelector(".slider"));
    }
  };
  // The slider's pictures are those beside it.
  for (const compare of document.querySelectorAll(".compare")) {
    const pictures = compare.parentElement;
    compare.querySelector(".under").src = pictures.querySelector(".before img").src;
    compare.querySelector(".top").src = pictures.querySelector(".after img").src;
  }
  for (const img of document.querySelectorAll(".pictures img")) {
    if (img.complete && img.naturalWidth > 0) fit(img);
    img.addEventListener("load", () => fit(img));
  }

  for (const slider of document.querySelectorAll(".slider")) {
    slider.addEventListener("input", () => place(slider));
    place(slider);
  }

  const filter = () => {
    const changes = new Set(boxes.filter((b) => b.checked).map((b) => b.value));
    let count = 0;
    for (const card of cards) {
      const show = changes.has(card.dataset.change) &&
        (width.value === "" || card.dataset.width === width.value);
      card.hidden = !show;
      if (show) count++;
    }
    shown.textContent = count + " of " + cards.length + " shown";
  };
  for (const box of boxes) box.addEventListener("change", filter);
  width.addEventListener("change", filter);
  filter();

  masks.addEventListener("change", () => document.body.classList.toggle("no-masks", !masks.checked));

  const themes = ["auto", "light", "dark"];
  theme.addEventListener("click", () => {
    const next = themes[(themes.indexOf(theme.dataset.theme) + 1) % themes.length];
    theme.dataset.theme = next;
    theme.textContent = "Theme: " + next;
    if (next === "auto") delete document.documentElement.dataset.theme;
    else document.documentElement.dataset.theme = next;
  });

  // j, k and the arrows up and down go from one picture shown to the next; left and right move
  // its slider; m shows or hides the masks.
  const visible = () => cards.filter((c) => !c.hidden);
  const go = (step) => {
    const list = visible();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement.closest ? document.activeElement.closest(".card") : null);
    const next = at < 0 ? (step > 0 ? 0 : list.length - 1)
      : Math.min(list.length - 1, Math.max(0, at + step));
    list[next].focus();
    list[next].scrollIntoView({ block: "nearest" });
  };
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const inField = event.target.matches("select, input:not(.slider)");
    const card = event.target.closest && event.target.closest(".card");
    if (!inField && (event.key === "j" || (event.key === "ArrowDown" && !event.target.matches(".slider")))) {
      go(1);
    } else if (!inField && (event.key === "k" || (event.key === "ArrowUp" && !event.target.matches(".slider")))) {
      go(-1);
    } else if (!inField && event.key === "Home") {
      go(-cards.length);
    } else if (!inField && event.key === "End") {
      go(cards.length);
    } else if (card && !event.target.matches(".slider") &&
               (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
      const slider = card.querySelector(".slider");
      if (!slider) return;
      slider.value = Number(slider.value) + (event.key === "ArrowRight" ? 10 : -10);
      place(slider);
    } else if (!inField && event.key === "m") {
      masks.checked = !masks.checked;
      masks.dispatchEvent(new Event("change"));
    } else {
      return;
    }
    event.preventDefault();
  });
})();
