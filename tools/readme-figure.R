# Draws the figure of README.md, man/figures/README-stars.png: the stars of
# the cluster CYG OB1 with the least-squares lines (all stars, and the four
# giants removed by hand) and the tirko fit to all stars, as in the first
# section of the vignette.
#
#   Rscript tools/readme-figure.R        # from the top of the sources,
#                                        # with tirko installed
library(tirko)
data(starsCYG, package = "robustbase")
giants <- c(11, 20, 30, 34)
ls_all <- lm(log.light ~ log.Te, data = starsCYG)
ls_clean <- lm(log.light ~ log.Te, data = starsCYG[-giants, ])
fit <- tirko(log.light ~ log.Te, data = starsCYG)
down <- seq_len(nrow(starsCYG)) %in% outliers(fit)

dir.create("man/figures", recursive = TRUE, showWarnings = FALSE)
grDevices::png("man/figures/README-stars.png", width = 700, height = 460, res = 96)
op <- graphics::par(mar = c(4.1, 4.1, 2.6, 1.1))
plot(log.light ~ log.Te, data = starsCYG, pch = ifelse(down, 19, 1),
     col = ifelse(down, "red", "grey30"), xlab = "log surface temperature",
     ylab = "log light intensity", main = "Stars of the cluster CYG OB1")
graphics::text(starsCYG$log.Te[down], starsCYG$log.light[down], which(down),
               pos = 4, col = "red", cex = 0.8)
graphics::abline(ls_clean, col = "grey70", lwd = 6)
graphics::abline(ls_all, col = "darkorange", lwd = 2, lty = 2)
graphics::abline(coef(fit), col = "blue", lwd = 2)
graphics::legend("top", bty = "n", lwd = c(2, 6, 2), lty = c(2, 1, 1),
                 col = c("darkorange", "grey70", "blue"),
                 legend = c("least squares, all stars",
                            "least squares, the giants removed",
                            "tirko, all stars (red: weight 0)"))
graphics::par(op)
invisible(grDevices::dev.off())
cat("wrote man/figures/README-stars.png\n")
